// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace bench {

// A 10 ms timer re-armed at each firing; each firing records how much later than due it came.
class LatenessProbe : public QObject {
public:
    LatenessProbe()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            samples.push_back(double(m_armed.nsecsElapsed()) / 1e6 - interval);
            arm();
        });
    }
    void arm()
    {
        m_armed.start();
        m_timer.start(interval);
    }
    void stop() { m_timer.stop(); }
    // Stops, and counts a firing that is due but has not come yet as late by now: a loop held up
    // until the end of the span would otherwise leave no sample at all.
    void stopCountingOverdue()
    {
        const double late = double(m_armed.nsecsElapsed()) / 1e6 - interval;
        if (m_timer.isActive() && late > 0)
            samples.push_back(late);
        stop();
    }
    static constexpr int interval = 10;
    std::vector<double> samples;

private:
    QTimer m_timer;
    QElapsedTimer m_armed;
};

inline double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(fraction * double(samples.size())))];
}

} // namespace bench
