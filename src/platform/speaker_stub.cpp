// STUB: timer channel 2 and the speaker; replaced by the music work.
#include "platform/machine.h"

namespace pc::detail {
void SpeakerBoot() {}
}  // namespace pc::detail
