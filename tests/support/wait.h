// Waiting in tests: until a condition holds or the time is up, with the event loop running so
// that queued calls, timers and widgets go on meanwhile.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <string>

namespace vexmo::test {

// Runs the event loop until APredicate holds; false once ATimeoutMs have passed first.
template <typename TPredicate> bool WaitUntil(TPredicate&& APredicate, int ATimeoutMs = 10000)
{
  QDeadlineTimer Deadline(ATimeoutMs);
  while (!APredicate()) {
    if (Deadline.hasExpired())
      return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

// The same for assertions: on time-out the failure says what was waited for and how long.
template <typename TPredicate>
::testing::AssertionResult WaitUntil(TPredicate&& APredicate, int ATimeoutMs,
                                     const std::string& AWhat)
{
  if (WaitUntil(APredicate, ATimeoutMs))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "waited " << ATimeoutMs << " ms in vain for: " << AWhat;
}

} // namespace vexmo::test
