// SPDX-License-Identifier: GPL-3.0-or-later
// File identity: a text naming a file or folder by its volume and inode, and the way back from
// such a text to the file's current path after it was renamed or moved on its volume.
//
// The text is "fid1:", the volume serial as 16 lower-case hex digits (the first 8 bytes of the
// file system's UUID, else its f_fsid), ":", and 32 lower-case hex digits: the inode number,
// then the inode's generation (0 where the file system keeps none), 8 bytes little-endian each.
// Always 54 characters. Only files on trusted local file systems (isTrustedLocalFileSystem,
// never a network share) get one: elsewhere inode numbers do not name a file for its life.
//
// Both functions are stateless and safe on any thread; pathForFileIdentity walks folders and
// belongs off the UI thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pm::platform {

// The most folder entries one search for a moved file examines.
constexpr size_t kMaxIdentitySearchEntries = 200000;

// The identity text of path (a link is followed); nothing for an empty path, a file that cannot
// be opened, a network share or a file system that is not trusted.
std::optional<std::string> fileIdentity(std::string_view path);

// The current path of the file an identity names, where hint is the path it was last seen at (or
// any path on its volume). The hint's volume must have the identity's serial. The file is looked
// for at the hint, then breadth-first below the hint's folder and each of its parents up to the
// volume root, never through links or into other mounts, at most kMaxIdentitySearchEntries
// entries. Nothing when the text is malformed (upper- and lower-case hex digits are accepted),
// the volume differs or the file is not found.
std::optional<std::string> pathForFileIdentity(std::string_view identity, std::string_view hint);

} // namespace pm::platform
