// Reads an implant catalogue from arbitrary bytes. A refusal is a false answer;
// an exception, a crash, a hang or a large allocation is a finding.
#include "data/implants/ImplantDB.h"

#include "MemoryFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzz::inputFile(data, size);
    if (path.empty()) return 0;
    data::CImplantDB catalogue;
    if (!catalogue.parseCatalog(path))
    {
        // A refused file leaves the catalogue as it was: empty.
        if (!catalogue.getTypes().empty()) std::abort();
        return 0;
    }
    for (const auto& [id, entry] : catalogue.getTypes())
        if (entry.family && catalogue.findType(id) != &entry) std::abort();
    return 0;
}
