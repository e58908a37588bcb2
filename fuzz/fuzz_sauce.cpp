// Any bytes as the end of a picture: the SAUCE reader must never read past
// what it was given, and a record it finds must hold fields no longer than
// their places in the record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sharefile/sauce.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<SauceRecord> sauce = FindSauceRecord(bytes);
    if (sauce) {
        if (sauce->title.size() > 35 || sauce->author.size() > 20 || sauce->group.size() > 20 ||
            sauce->font.size() > 22 || sauce->date.size() > 8) {
            std::abort();
        }
        (void)sauce->AsksForIceColours();
        (void)sauce->AsksForOtherFont();
    }
    return 0;
}
