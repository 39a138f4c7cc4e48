// A printer connection of its own, for a caller that talks to several
// printers at once.
//
// The KV_ functions work on one process-wide current connection: the last
// successful connect wins, which is what their callers have always relied
// on. A program that drives several printers (a kitchen printer and a
// receipt printer in one till) gives each its own Connection instead: the
// same endpoints, tests, sends, queries and result codes as the KV_
// functions, but the endpoint is this object's.
//
// Sends and queries to one device are never interleaved, whichever
// Connection objects (or KV_ calls) of this library they come from: each holds
// the device's lock for the whole job or question-and-answer.
#pragma once

#include <conlink/Conlink.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vornik::devio {

struct Endpoint;

// The device side of a conversation (Connection::converse): each ask() is one
// question and its reply, as Connection::query, on the one opening of the
// device that the conversation holds.
class CONLINK_API Conversation {
public:
    virtual ~Conversation() = default;
    virtual int ask(const unsigned char* cmd, int cmdLength, unsigned char* reply, int* replyLength) = 0;
};

// Connection::converse with a bound: the device stayed busy with another job
// for longer than the bound, and nothing was asked.
inline constexpr int kConlinkDeviceBusy = -1;

class CONLINK_API Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Each makes the endpoint this connection's and tests that it answers,
    // as the KV_ connect function of the same kind does, and returns that
    // test's result. The endpoint is kept even when the test fails (a printer
    // that is switched off may be switched on later); only a name that
    // cannot be an endpoint at all leaves the connection without one.
    int useNet(const char* ip, int port);
    int useSerial(const char* portName, const ComSettings& settings);
    int useUsb(const char* devicePath);
    int useParallel(const char* portName);
    int useQueue(const char* queueName);
    // No endpoint: sends and queries answer CONLINK_NO_CONNECTION.
    void clear();
    bool hasEndpoint() const;

    // As KV_SendCmd and KV_QueryCmd, on this connection's endpoint.
    int send(const unsigned char* data, int length);
    int query(const unsigned char* cmd, int cmdLength, unsigned char* reply, int* replyLength);

    // Several questions in a row on one opening of the device, under the
    // device's lock, so that no job and no other question comes between them
    // (a printer that answers each status question with one byte is asked
    // three). dialogue asks them and returns the result: CONLINK_OK or the
    // transport's code of the first failure. With boundMs > 0 the whole
    // conversation, including the wait for the device's lock, is over within
    // about that long: a device busy for longer gives kConlinkDeviceBusy, and
    // every wait of the transport ends by the bound.
    int converse(const std::function<int(Conversation&)>& dialogue, int boundMs = 0);

    // What identifies the device behind this connection for the whole
    // machine: the resolved device of a serial, parallel or USB endpoint, the
    // address and port of a network printer, the name of a print queue. Two
    // names of one device give the same key. Empty without an endpoint.
    std::string deviceKey() const;

private:
    std::unique_ptr<Endpoint> copyEndpoint() const;

    mutable std::mutex m_lock;
    std::unique_ptr<Endpoint> m_endpoint;
};

// Whether the last failed call of this thread (connect, send or query, of
// this class or the KV_ functions) failed because a wait ran out.
CONLINK_API bool lastFailureTimedOut();

}  // namespace vornik::devio
