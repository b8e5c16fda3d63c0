#pragma once

#include <cstdint>
#include <string>

namespace data
{
//! What a walk over the bytes of a file found before the DICOM library parses it.
struct SDicomCheck
{
    enum EResult
    {
        //! A DICOM stream whose structure the library may parse.
        DICOM,
        //! Not DICOM at all, told from the first bytes.
        NOT_DICOM,
        //! Looks like DICOM but is damaged or hostile; problem says why.
        REFUSED
    };
    EResult result = NOT_DICOM;
    std::string problem;
    //! Where the value of the top-level pixel data lies in the file, for a data
    //! set in little-endian native form whose pixel data have a defined length
    //! (and are not deflated): the offset of the value, its length and the
    //! size of the element's header just before it. Length 0 when there is no
    //! such value, when more than one top-level pixel data were found, and after
    //! a header-only walk.
    std::uint64_t pixelOffset = 0;
    std::uint64_t pixelLength = 0;
    int pixelHeader = 0;
};

//! Limits of the structure walk.
struct SDicomStructureLimits
{
    //! Sequences nested in sequences. Real files keep below a dozen; the DICOM
    //! library parses, searches and deletes nested sequences recursively, so a
    //! file nesting thousands of them would overflow the stack.
    static constexpr int MAX_DEPTH = 64;
    //! Elements and items of one file: far beyond real enhanced multi-frame
    //! files, and still a parse of well under a second.
    static constexpr std::int64_t MAX_ELEMENTS = 1000000;
};

//! Walks the element structure of a DICOM file without recursion, skipping
//! values: recognises a file that is not DICOM from its first bytes, and
//! refuses nesting deeper than the limit, too many elements, lengths past the
//! end of their container and unknown encodings. With headerOnly the walk ends
//! at the top-level pixel data, as a header read does. The file is read, never
//! parsed by the DICOM library.
SDicomCheck checkDicomFile(const std::string& path, bool headerOnly);

}  // namespace data
