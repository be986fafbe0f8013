// What the codec's engine needs of its working folder (the temporary
// folder, $TMPDIR or /tmp) to start, shared with the command-line tools
// that name it when the start fails.  Header only: a client that loads the
// codec library includes it without linking the codec.
#pragma once

// The free space the start needs: the host's first section file (10 MiB)
// beside the 10 MiB it leaves to others.  Less fails the start as a full
// disk.
constexpr unsigned kKVRWorkingFolderFreeMiB = 20;
