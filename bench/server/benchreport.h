#pragma once

// What every bench prints with: a line at once (a bench's figures are read
// as they come), and the median of a run's samples.

#include <QString>

#include <algorithm>
#include <cstdio>

inline void print(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

// The middle sample (of an even count, the upper of the two); 0 for none.
template<typename Samples>
double median(Samples samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : double(samples[samples.size() / 2]);
}
