/*
 * Finds the folder of the page's files, maps the regular files directly inside it to URL paths,
 * and reads one file whole into an answer. The map is a snapshot, while fileAnswer opens the file
 * on every call: an edited file shows at the next request, a new one only in a new map.
 */
#include "host/serve/page_files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/os/input_error.h"

std::filesystem::path pageFolder() {
    if (const char* folder = std::getenv("ULVO_WEB"); folder && *folder) return folder;
    std::error_code error;  // unknown, the folder is looked for from where the host runs
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // A host at /opt/x/bin/host gives /opt/x/share/ulvo/web: the first parent_path drops the
    // program's name, the second its folder.
    return self.parent_path().parent_path() / "share" / "ulvo" / "web";
}

std::map<std::string, std::filesystem::path> pageFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::filesystem::path> files;
    std::error_code error;
    // A folder that cannot be opened yields no items here, so the index.html check below reports
    // it too.
    for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = item.path().filename().string();
        if (item.is_regular_file(error) && !name.empty() && name[0] != '.') files["/" + name] = item.path();
    }
    if (!files.count("/index.html"))
        throw InputError(folder.string(), "expected the page's files (index.html) in this folder");
    files["/"] = files["/index.html"];
    return files;
}

namespace {

const char* contentType(const std::filesystem::path& path) {
    // The match is case-sensitive: page.HTML goes out as application/octet-stream.
    const std::string extension = path.extension().string();
    if (extension == ".html") return "text/html; charset=utf-8";
    if (extension == ".js") return "text/javascript; charset=utf-8";
    if (extension == ".css") return "text/css; charset=utf-8";
    if (extension == ".svg") return "image/svg+xml";
    if (extension == ".png") return "image/png";
    if (extension == ".ulvo_ui") return "application/xml; charset=utf-8";
    return "application/octet-stream";
}

}  // namespace

std::optional<HttpResponse> fileAnswer(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    HttpResponse response;
    // no-cache lets a browser keep a copy but makes it ask again before using it.
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.contentType = contentType(path);
    response.body = content.str();
    return response;
}
