// The builder's copy phase, shared by builder.cpp, copy.cpp and
// progress.cpp: entries are gathered into runs and copied by the kernel,
// through the buffers or from the mapped source, and the progress window
// is kept painted. Private to src/wadkit.
#pragma once

#include "../drelko.h"

#include <cstdint>
#include <cstdio>

// The most the kernel copies between two looks at the progress window, and
// the most a run gathers: a Cancel waits for at most one piece.
constexpr std::int64_t kKernelCopyPiece = 4 * 1024 * 1024;
// For the benchmarks, which compare piece sizes side by side.
void SetKernelCopyPiece(std::int64_t bytes);
// For the tests: called once a gathered run's source is mapped, before the
// run is written from the mapping, where a source cut must still fail the
// build as a short read does. Null for none.
void SetAfterMappingHook(void (*hook)());

// Starts the output with the placeholder header.
void BeginCopy(std::FILE *out, const WadHead &head);
// Copies what is still gathered and writes what waits in the buffer; false
// after the message.
bool FinishCopy(std::FILE *out);
// Whether the build's output replaces a file, and is flushed to disk
// before it takes its name: then its data is written back during the copy.
void WriteBackAsCopied(bool on);
// The file the build writes, as its messages name it.
void NameOutputForMessages(const char *path);
// Forgets the copy under way (a build that stops).
void ResetCopyState();
// The progress window's caption for a phase of the build, shown at once.
void SetPhase(const char *caption);
// The progress window during the directory phase: the bar full, and the
// entry text saying what is written.
void ShowDirectoryPhase(std::uint32_t total);
// What GetBuildProgress reports, for the builder to keep.
BuildProgress &Progress();

// The progress window (progress.cpp). Paints it and takes the user's input
// when it is time to, or at once (`now`).
void ShowProgress(bool now);
// Between pieces of a long copy: the window kept alive, and whether the
// user has not asked the build to stop.
bool GoOn();
// Looks up the window's texts for a build, and sets the bar's range.
void BeginProgressTexts();
// Shows the entry about to be copied and its source; the source's path.
const char *ShowEntryProgress(const OutputResource &node, std::uint32_t index, std::uint32_t total);
// Entry data in the output so far (copy.cpp), for the bar.
std::int64_t BytesWritten();
