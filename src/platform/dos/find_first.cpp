// DOS directory search (function 4Eh): the first entry of a directory that
// matches a DOS pattern and an attribute mask.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/dos/host_mapping.h"
#include "platform/machine.h"

namespace pc {
namespace {

constexpr uint16_t kNoMoreFiles = 18;

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// "*" matches any run of characters, "?" any one; letters match without
// regard to case.
bool Match(const char* pattern, const char* name) {
    for (;;) {
        if (*pattern == '\0') return *name == '\0';
        if (*pattern == '*') {
            for (const char* rest = name;; ++rest) {
                if (Match(pattern + 1, rest)) return true;
                if (*rest == '\0') return false;
            }
        }
        if (*name == '\0') return false;
        if (*pattern != '?' && UpperAscii(*pattern) != UpperAscii(*name)) return false;
        ++pattern;
        ++name;
    }
}

// DOS patterns: "*.*" is every name, and "NAME.*" also finds "NAME" without
// an extension.
bool DosMatch(const std::string& pattern, const std::string& name) {
    if (pattern == "*.*") return true;
    if (Match(pattern.c_str(), name.c_str())) return true;
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && name.find('.') == std::string::npos)
        return Match(pattern.substr(0, pattern.size() - 2).c_str(), name.c_str());
    return false;
}

// The entry's DOS attributes; false for entries DOS would not list
// (sockets, devices, dangling links).
bool Attributes(const std::string& path, const std::string& name, DosSearchRec& rec) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    uint8_t attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= kAttrDirectory;
    else if (S_ISREG(st.st_mode))
        attributes |= kAttrArchive;
    else
        return false;
    if (!name.empty() && name[0] == '.') attributes |= kAttrHidden;
    if (access(path.c_str(), W_OK) != 0) attributes |= kAttrReadOnly;
    rec.name = name;
    rec.attributes = attributes;
    rec.size = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), UINT32_MAX));
    return true;
}

// Normal files always match; hidden, system and directory entries only when
// the mask asks for them.
bool Allowed(uint8_t attributes, uint8_t mask) {
    uint8_t special = attributes & (kAttrHidden | kAttrSystem | kAttrDirectory);
    return (special & ~mask) == 0;
}

}  // namespace

uint16_t DosFindFirst(const std::string& name, uint8_t attribute_mask, DosSearchRec& found) {
    detail::HandOverToHost();
    std::size_t cut = name.find_last_of("\\/");
    std::size_t start = cut == std::string::npos ? (name.size() >= 2 && name[1] == ':' ? 2 : 0) : cut + 1;
    std::string directory = name.substr(0, start);
    std::string pattern = name.substr(start);
    if (pattern.empty()) return dos::kFileNotFound;
    if (attribute_mask == kAttrVolume) return kNoMoreFiles;  // the host has no volume labels
    dosfs::HostName dir;
    if (uint16_t rc = dosfs::Resolve(directory, dir)) return rc;
    struct stat st {};
    if (!dir.exists || stat(dir.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dos::kPathNotFound;
    bool wildcard = pattern.find_first_of("*?") != std::string::npos;
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.path.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string entry = e->d_name;
            if (entry == "." || entry == "..") continue;
            if (DosMatch(pattern, entry)) names.push_back(entry);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& entry : names) {
        std::string path = dir.path == "/" ? "/" + entry : dir.path + "/" + entry;
        DosSearchRec rec;
        if (Attributes(path, entry, rec) && Allowed(rec.attributes, attribute_mask)) {
            found = rec;
            return dos::kOk;
        }
    }
    return wildcard ? kNoMoreFiles : dos::kFileNotFound;
}

}  // namespace pc
