// Reads a workspace (.edp) from arbitrary bytes into the program's storage. Every
// refusal must be a toolkit exception; any other exception, a crash, a hang or a
// large allocation is a finding.
#include "data/document/Examination.h"
#include "data/models/ModelManager.h"
#include "data/storage/SerializationManager.h"
#include "data/storage/Storage.h"
#include "module/Channel.h"
#include "module/Serializer.h"
#include "module/VolumeForms.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The examination and the model manager register and answer every entry a
    // workspace can list; they live for the whole process, as in the program.
    static data::CExtendedExamination* examination = []
    {
        tvk::mod::setVolumeReadLimit(16u << 20);
        return new data::CExtendedExamination;
    }();
    static data::CModelManager* models = new data::CModelManager;
    (void)examination;
    (void)models;

    tvk::base::CSharedPtr<tvk::mod::CChannel> bytes(new tvk::mod::CMemoryChannel(data, size));
    tvk::base::CSharedPtr<tvk::mod::CChannel> channel(new data::CLookaheadChannel(bytes.get()));
    tvk::mod::CBinarySerializer serializer(channel.get(), 0);
    data::CSerializationManager manager;
    data::CSerializationManager::tIds ids;
    try
    {
        manager.readHeader(serializer, ids);
        manager.readEntries(serializer, ids);
    }
    catch (const tvk::base::CException&)
    {
    }
    data::CDataStorage::getInstance()->resetAll();
    return 0;
}
