// The asset pack's files for one area of the interface (see assetpack.h).
#include "tools/assetpack/assetpack.h"

namespace assetpack {

void AddSkins(const Sink& sink) {
    (void)sink;
}

} // namespace assetpack
