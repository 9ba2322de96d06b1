// The asset pack's composite data file. Its two races list no composites
// yet, and it has no item records: the demo's characters wear the agent
// views' character figures (assets_agentview.h) until a composite set joins
// the file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/assetpack/assetpack.h"
#include "tools/compositewrite/compositewrite.h"
#include "vx/composite/compositedata.h"

namespace assetpack {

void AddComposites(const Sink &sink) {
    CwData data;
    std::string error;
    if (!CwParseDescription("races 2\n", &data, &error)) {
        std::fprintf(stderr, "assetpack: composite data: %s\n", error.c_str());
        return;
    }
    const std::vector<uint8_t> bytes = CwWrite(data);
    sink.add(sink.ctx, COMPOSITE_DATA_FILE_ID, bytes.data(), (uint32_t)bytes.size());
}

} // namespace assetpack
