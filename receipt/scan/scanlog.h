#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QTime>

// The last scans and what each did, newest first, for the window's scan log
// panel: the time, the code as read, and the outcome in the clerk's words.
// A scan that did nothing is kept as a failure (drawn red); an undone scan
// stays, marked as undone. Holds at most `capacity` lines, dropping the
// oldest.
class ScanLog : public QAbstractListModel
{
    Q_OBJECT

public:
    static constexpr int capacity = 500;

    struct Entry
    {
        QTime time;
        QString code;
        QString outcome;
        bool ok = true;
        bool undone = false;
    };

    explicit ScanLog(QObject *parent = nullptr);

    // Adds a line; returns its id, for markUndone.
    quint64 add(const QString &code, const QString &outcome, bool ok);
    void markUndone(quint64 id);
    void clear();

    const Entry &entry(int row) const { return m_entries.at(row).entry; }
    // "10:42:01  7891234567895  contada 1 (3 de 5)".
    static QString lineOf(const Entry &entry);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Line
    {
        quint64 id;
        Entry entry;
    };
    QList<Line> m_entries; // newest first
    quint64 m_nextId = 1;
};
