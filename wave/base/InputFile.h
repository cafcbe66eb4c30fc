// Opening a file to read it as a wave: only a regular file is sure to end and to say its size, and
// the open itself must not wait on a FIFO's writer or a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tamzu {

// What a name leads to, links followed, as a code: the words for it are each caller's own.
enum class FileKind { None, Regular, Directory, Fifo, Socket, Device, Other };
// What path leads to now; None when the system cannot say (nothing there, no access).
FileKind KindOf(const std::string& path);

// Why OpenRegularFile refused a name, for a reason of the caller's own words: what the name leads
// to, and the open's error (0 when the open itself succeeded).
struct OpenFailure {
    FileKind kind = FileKind::None;
    int nErrno = 0;
};

// Opens path read-only and checks that it is a regular file; the descriptor is blocking again by
// then. On refusal -1, with the reason (the system's, or what the file is) in sReason and, when
// pWhy is given, in *pWhy.
int OpenRegularFile(const std::string& path, std::string& sReason, OpenFailure* pWhy = nullptr);
// A buffered stream over the descriptor fd, which it then owns; nullptr, with the reason kept or
// set, when fd is -1 or the stream cannot be had (fd is closed then).
std::FILE* ReadStreamOf(int fd, std::string& sReason);

// Reads from fd into p until n bytes or the end, retrying short reads; the count read, with nErrno
// set on a read error.
std::size_t ReadFully(int fd, unsigned char* p, std::size_t n, int& nErrno);
// The same at offset nAt (pread): fd's own position stays where it was.
std::size_t ReadFullyAt(int fd, unsigned char* p, std::size_t n, std::int64_t nAt, int& nErrno);

} // namespace tamzu
