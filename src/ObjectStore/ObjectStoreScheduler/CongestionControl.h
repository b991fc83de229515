#pragma once
// The request window of one direction of the scheduler (GET or PUT): a double that outcomes move through
// a strategy, truncated to the usable request limit.
//
//   AIMDStrategy(addend, factor)   initial max/2 (max itself for 0 and 1); success: min(w + addend, max);
//                                  failure: max(w / factor, min)
//   NoCongestionControl            initial max; outcomes leave the window alone
//
// With AIMD(0.1, 2.0) and max 64 the window starts at 32; ten successes give 33.000000000000014, so the
// limit becomes 33; a failure from 33 gives 16. Fractions stay in the window between changes of the
// limit.
//
// SetMaxRequests below the minimum fails (InvalidArgumentException "Max requests cannot be smaller than
// min requests.", with the minimum and the current maximum) and changes nothing; otherwise it sets the
// maximum and clips the window to it. It lowers a window, and raises it only under NoCongestionControl,
// whose window always follows the maximum (a window that never moved would otherwise ignore a raised
// connection count for good).
//
// Owned by the scheduler and used on its thread only.

#include <cstdint>
#include <memory>

class CongestionControlStrategy
{
public:
    virtual ~CongestionControlStrategy() = default;
    virtual double GetInitial(uint32_t minRequests, uint32_t maxRequests) const = 0;
    virtual double Increase(double current, uint32_t maxRequests) const = 0;
    virtual double Decrease(double current, uint32_t minRequests) const = 0;
    // Whether the window follows the maximum whenever it changes.
    virtual bool FollowsMaximum() const { return false; }
};

class AIMDStrategy : public CongestionControlStrategy
{
public:
    AIMDStrategy(double addend, double factor) : m_addend(addend), m_factor(factor) {}
    double GetInitial(uint32_t minRequests, uint32_t maxRequests) const override;
    double Increase(double current, uint32_t maxRequests) const override;
    double Decrease(double current, uint32_t minRequests) const override;
    double GetAddend() const { return m_addend; }
    double GetFactor() const { return m_factor; }

private:
    double m_addend;
    double m_factor;
};

class NoCongestionControl : public CongestionControlStrategy
{
public:
    double GetInitial(uint32_t, uint32_t maxRequests) const override { return maxRequests; }
    double Increase(double current, uint32_t) const override { return current; }
    double Decrease(double current, uint32_t) const override { return current; }
    bool FollowsMaximum() const override { return true; }
};

class CongestionControl
{
public:
    CongestionControl(uint32_t minRequests, uint32_t maxRequests, std::unique_ptr<CongestionControlStrategy> strategy);

    void RequestSucceeded();
    void RequestFailed();
    void SetStrategy(std::unique_ptr<CongestionControlStrategy> strategy);
    void SetMaxRequests(uint32_t maxRequests);
    // The window truncated toward zero (boost::numeric::positive_overflow at or above 2^32).
    uint32_t GetRequestsLimit() const;
    uint32_t GetMaxRequests() const { return m_maxRequests; }
    uint32_t GetMinRequests() const { return m_minRequests; }
    double GetWindow() const { return m_window; }
    const CongestionControlStrategy& GetStrategy() const { return *m_strategy; }

private:
    uint32_t m_minRequests;
    uint32_t m_maxRequests;
    double m_window;
    std::unique_ptr<CongestionControlStrategy> m_strategy;
};
