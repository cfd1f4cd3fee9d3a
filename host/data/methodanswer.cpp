/*
 * Checks the list a server method answered and gives access to its elements. The constructor
 * throws a Failure when the answer is no list, is too short or lacks a data packet at a listed
 * position, so an object that exists has passed these checks. The accessors then read by index,
 * and load passes an element's bytes to a record set, throwing if the set refuses them.
 */
#include "host/methodanswer.h"

#include "host/errors.h"

#include "protocol/value.h"
#include "records/oledate.h"
#include "records/recordset.h"

namespace host {

namespace {

const QString tryAgain = QStringLiteral(" Tente de novo; se continuar, avise o suporte.");

// Builds the exception without throwing it; the second text adds the advice to try again.
Failure refused(const QString &method, const QString &why)
{
    const QString message =
        QStringLiteral("O servidor de aplicação devolveu uma resposta inválida a %1: %2")
            .arg(method, why);
    return Failure(message, message + tryAgain);
}

} // namespace

MethodAnswer::MethodAnswer(const QString &method, const QVariant &answer, int size,
                           std::initializer_list<int> packets)
    : m_method(method)
{
    if (answer.metaType().id() != QMetaType::QVariantList)
        throw refused(method, QStringLiteral("esperava-se uma lista de %1 elementos.").arg(size));
    m_elements = answer.toList();
    // Only a shorter list is refused: with size 3, four elements pass.
    if (m_elements.size() < size)
        throw refused(method, QStringLiteral("a lista tem %1 elemento(s), esperavam-se %2.")
                                  .arg(m_elements.size())
                                  .arg(size));
    for (const int index : packets) {
        if (index < 0 || index >= m_elements.size()
            || m_elements.at(index).metaType().id() != QMetaType::QByteArray)
            throw refused(method,
                          QStringLiteral("o elemento %1 não é um pacote de dados.").arg(index));
    }
}

QDate MethodAnswer::dateOf(const QVariant &value)
{
    // The type must match exactly; a text or a number is not converted and gives an invalid date.
    if (value.metaType() != QMetaType::fromType<protocol::OleDate>())
        return {};
    return records::oleDateToDate(value.value<protocol::OleDate>().days);
}

QDateTime MethodAnswer::dateTimeOf(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<protocol::OleDate>())
        return {};
    return records::fromOleDate(value.value<protocol::OleDate>().days);
}

QVariant MethodAnswer::at(int index) const
{
    // An index out of range gives an invalid variant, so an extra element can be asked for without
    // testing the size.
    return index >= 0 && index < m_elements.size() ? m_elements.at(index) : QVariant();
}

void MethodAnswer::load(int index, records::RecordSet &set, const QString &what) const
{
    QString reason;
    // The index should be one the constructor was told to check. Otherwise an element of another
    // type arrives as whatever toByteArray makes of it, and a missing one as an empty array.
    if (!set.loadPacket(at(index).toByteArray(), &reason))
        throw Failure(QStringLiteral("Os dados %1 recebidos do servidor de aplicação são "
                                     "inválidos: %2")
                          .arg(what, reason),
                      QStringLiteral("Os dados %1 recebidos do servidor de aplicação são "
                                     "inválidos.")
                              .arg(what)
                          + tryAgain);
}

} // namespace host
