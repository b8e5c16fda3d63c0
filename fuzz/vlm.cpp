// fuzz-links: tvk
// Reads a volume file (.vlm) from arbitrary bytes. Every refusal must be
// Serializer::CReadFailed; any other exception, a crash, a hang or a large
// allocation is a finding.
#include "image/DensityVolume.h"
#include "module/Channel.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Well below the fuzzer's memory limit, so that a claimed size that fits
    // the machine but not the fuzzer is refused as it would be on a small machine.
    static const bool limited = (tvk::mod::setVolumeReadLimit(16u << 20), true);
    (void)limited;
    tvk::mod::CMemoryChannel channel(data, size);
    tvk::mod::CBinarySerializer serializer(&channel, 0);
    tvk::img::CDensityVolume volume;
    try
    {
        serializer.readRoot(volume);
    }
    catch (const tvk::mod::Serializer::CReadFailed&)
    {
    }
    return 0;
}
