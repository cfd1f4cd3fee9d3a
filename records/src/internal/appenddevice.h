#pragma once

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace records::internal {

// A write-only sequential device that appends to a QByteArray. Packets are
// written through it rather than through QCborStreamWriter's own QBuffer,
// whose per-write bookkeeping (position, signals, insert) costs more than
// the encoding itself. The array grows by doubling and holds exactly the
// bytes written once finish() is called (or the device is destroyed).
class AppendDevice : public QIODevice
{
public:
    explicit AppendDevice(QByteArray &out) : m_out(out), m_used(out.size())
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    ~AppendDevice() override { finish(); }
    AppendDevice(const AppendDevice &) = delete;
    AppendDevice &operator=(const AppendDevice &) = delete;

    bool isSequential() const override { return true; }
    void finish() { m_out.resize(m_used); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_used + size > m_capacity) {
            m_out.resize(std::max<qsizetype>(m_used + qsizetype(size), 2 * m_out.size() + 4096));
            m_data = m_out.data();
            m_capacity = m_out.size();
        }
        std::memcpy(m_data + m_used, data, size_t(size));
        m_used += qsizetype(size);
        return size;
    }

private:
    QByteArray &m_out;
    qsizetype m_used;
    char *m_data = nullptr;    // m_out's bytes, detached, while m_capacity > 0
    qsizetype m_capacity = 0;
};

} // namespace records::internal
