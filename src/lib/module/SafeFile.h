#pragma once

#include "base/SharedPtr.h"
#include "module/Channel.h"

#include <string>

namespace tvk::mod
{
//! Writes a file so that neither a failure nor a power cut leaves it torn: the
//! bytes go to a temporary beside the target, which replaces the target only
//! when complete and on disk.
//!
//! The temporary is named ".<target name>.ostrada-save-<process>-<number>",
//! created exclusively with the target's permissions (a plan kept at 0600 stays
//! 0600), and held locked while it is written. Before a new one is made, the
//! program's own temporaries of the same target that no live writer holds (left
//! by a killed save) are removed. A symbolic link as target is followed: the file
//! it points to is replaced and the link stays.
class CSafeFileWriter
{
public:
    //! The mark between the target's name and the writer's numbers.
    static constexpr const char* MARK = ".ostrada-save-";

    //! Prepares the temporary; getChannel() is null when it cannot be made.
    explicit CSafeFileWriter(const std::string& path);
    //! Removes the temporary unless it was committed.
    ~CSafeFileWriter();
    CSafeFileWriter(const CSafeFileWriter&) = delete;
    CSafeFileWriter& operator=(const CSafeFileWriter&) = delete;

    //! The writable channel on the temporary, or null.
    CChannel* getChannel() const { return m_channel.get(); }
    //! The file that commit() replaces: the path with its links followed.
    const std::string& getTarget() const { return m_target; }
    const std::string& getTemporary() const { return m_temporary; }

    //! Flushes the temporary to disk, renames it over the target and flushes the
    //! folder. False, with the temporary removed and the target untouched, when any
    //! step fails.
    bool commit();

    //! Why the file could not be made, written or committed, as the path and the
    //! system's words ("/plans/a.edp: Permission denied"); empty while nothing failed.
    std::string getError() const;

    //! Removes the temporaries of target that no live writer holds; answers how many.
    static int removeStale(const std::string& target);

private:
    void discard();
    //! Keeps the first failure: the later ones follow from it.
    void failed(int error);
    void failed(const std::string& text);

    std::string m_target;
    std::string m_temporary;
    std::string m_error;
    int m_fd = -1;
    base::CSharedPtr<CChannel> m_channel{nullptr};
    bool m_committed = false;
};

}  // namespace tvk::mod
