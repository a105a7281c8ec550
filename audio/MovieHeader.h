#pragma once
// The length of a QuickTime or MP4 movie as its movie header ("mvhd" inside
// "moov") states it: the duration divided by the time scale.
#include <string>

namespace Veltracore {

// Whole seconds of the movie; 0 when the file cannot be read, holds no
// movie header, or the header's duration is unknown or its time scale 0.
int getQuickTimeSeconds(std::wstring path);

// Whether bytes 4 to 7 of the file are "ftyp", the file-type box that opens
// an ISO base media file.
bool hasFileTypeBox(const std::wstring& path);

}  // namespace Veltracore
