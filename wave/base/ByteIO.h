// Where bytes come from and go to, for readers and writers that do not care whether it is a file,
// a stream or memory; and the little-endian fields that RIFF files are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tamzu {

// Where the reader takes its bytes from: a file or a memory buffer.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads up to n bytes into p; fewer only at the end of the stream or on a read error.
    virtual std::size_t Read(void* p, std::size_t n) = 0;
    // Moves the read position by a non-negative offset from where it stands; it may pass the end.
    virtual bool Skip(std::int64_t nOffset) = 0;
    // The read position, in bytes from where the source began; -1 when it cannot be told.
    virtual std::int64_t Tell() const = 0;
    // Puts the read position at nAt bytes from where the source began.
    virtual bool Seek(std::int64_t nAt) = 0;
    // Bytes from the read position to the end; -1 when the source cannot tell.
    virtual std::int64_t Remaining() const = 0;
    // True once a read has failed for a reason other than the end of the stream.
    virtual bool Failed() const { return false; }
    // True when the last read failed only because it went past the bytes that the source can keep
    // (a stream's window): a seek back makes the source readable again.
    virtual bool PastWindow() const { return false; }
};

class FileSource final : public ByteSource {
public:
    // Reads from where pFile stands; its length is known only for a regular file.
    explicit FileSource(std::FILE* pFile);
    std::size_t Read(void* p, std::size_t n) override;
    bool Skip(std::int64_t nOffset) override;
    std::int64_t Tell() const override;
    bool Seek(std::int64_t nAt) override;
    std::int64_t Remaining() const override;
    bool Failed() const override;

private:
    std::FILE* m_pFile;
    std::int64_t m_nStart = 0;
};

// Reads the file open at fd at offsets of its own, from nStart on: fd's position is never moved,
// and no other descriptor is taken.
class DescriptorSource final : public ByteSource {
public:
    explicit DescriptorSource(int fd, std::int64_t nStart = 0) : m_fd(fd), m_nStart(nStart) {}
    std::size_t Read(void* p, std::size_t n) override;
    bool Skip(std::int64_t nOffset) override;
    std::int64_t Tell() const override { return m_nPos; }
    bool Seek(std::int64_t nAt) override;
    std::int64_t Remaining() const override;
    bool Failed() const override { return m_nErrno != 0; }
    // The system's reason for a failed read, or 0.
    int Errno() const { return m_nErrno; }

private:
    int m_fd;
    std::int64_t m_nStart;
    std::int64_t m_nPos = 0;
    int m_nErrno = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* p, std::size_t n) : m_p(static_cast<const unsigned char*>(p)), m_n(n) {}
    std::size_t Read(void* p, std::size_t n) override;
    bool Skip(std::int64_t nOffset) override;
    std::int64_t Tell() const override;
    bool Seek(std::int64_t nAt) override;
    std::int64_t Remaining() const override;

private:
    const unsigned char* m_p;
    std::size_t m_n;
    std::size_t m_nPos = 0;
};

// Where the writer puts its bytes. A failed write is remembered, so that the writer's many small
// writes need no checks of their own and the failure is still reported at the end.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const void* p, std::size_t n) = 0;
    virtual bool Failed() const = 0;
};

// 4 bytes little-endian as a 32-bit value (2^31 and above come out negative); 0 if fewer arrive.
int ReadLong(ByteSource& src);
// 2 bytes little-endian, 0 to 65535; 0 if fewer arrive.
int ReadShort(ByteSource& src);
// The 4 bytes of the 32-bit value, lowest first.
void WriteLong(int nValue, ByteSink& sink);
// The low 16 bits of the value, low byte first.
void WriteShort(int nValue, ByteSink& sink);
// The low 16 bits of the value as a signed number, plus 128, low 8 bits as one byte.
void WriteByte(int nValue, ByteSink& sink);

} // namespace tamzu
