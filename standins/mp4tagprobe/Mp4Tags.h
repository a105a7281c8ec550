#pragma once
// The tag work of Mp4TagProbe on TagLib's MP4 support. Standard atoms hold
// the common fields; freeform atoms hold conductor, orchestra and lyricist
// ("----:com.apple.iTunes:") and the custom keys ("----:com.orvanta:").
// Every change is made on a copy beside the file, which is flushed and then
// renamed over it, so the file is never left half written.
#include <string>
#include <vector>

namespace mp4probe {

// Exit statuses of the program.
enum Status { Done = 0, Usage = 1, NotMp4 = 2, WriteFailed = 3, NoImage = 4 };

// The tag reading: "key value" lines for the file, written to `output`.
Status readTags(const std::string& file, const std::string& output);
// Sets the fields given as "key=value" (an empty value removes the field).
Status writeTags(const std::string& file, const std::vector<std::string>& assignments, bool keepTime);
// Writes the first cover's bytes to `output`.
Status readImage(const std::string& file, const std::string& output);
// Makes the picture file the only cover.
Status writeImage(const std::string& file, const std::string& picture, bool keepTime);
Status clearImages(const std::string& file, bool keepTime);

}  // namespace mp4probe
