/*
 * Keeps one set of values for the whole process; hostValues() returns it by reference, so later
 * reads see what is written through it.
 */
#include "host/hostcontext.h"

namespace host {

HostValues &hostValues()
{
    static HostValues values;
    return values;
}

QString ProcessingBranch()
{
    return hostValues().processingBranch;
}

QString CurrentOperator()
{
    return hostValues().currentOperator;
}

QString ServerHost()
{
    return hostValues().serverHost;
}

int ServerPort()
{
    return hostValues().serverPort;
}

QString ProductCodeMask(int kind)
{
    return hostValues().productCodeMasks.value(kind);
}

} // namespace host
