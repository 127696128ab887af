#pragma once
// The socket records of an engine, kept in a map by the id its messenger
// assigns: lookups and the close shared by the UDP and the TCP engine. A
// record type has a `socket` and a `closed` flag. Worker thread only.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <map>

namespace comm_io {

template <class Record>
using RecordMap = std::map<int, boost::shared_ptr<Record>>;

// The record under the id, or null when there is none or it is closed. A
// closed record whose removal is still queued does not hold its id: an owner
// that saw the close may open the id again at once.
template <class Record>
boost::shared_ptr<Record> openRecord(const RecordMap<Record>& records, int id) {
    auto it = records.find(id);
    if (it == records.end() || it->second->closed)
        return nullptr;
    return it->second;
}

// The record a completion belongs to, or null when it is closed, gone or
// replaced by a later one under the same id.
template <class Record>
boost::shared_ptr<Record> liveRecord(const RecordMap<Record>& records, int id, const boost::weak_ptr<Record>& ref) {
    auto record = ref.lock();
    if (!record || record != openRecord(records, id))
        return nullptr;
    return record;
}

// Shuts the record's socket down and closes it, ignoring errors, then queues
// the removal of its entry. Completions still queued know their record by
// reference and find it closed, so the entry can go at any later point.
template <class Record>
void closeRecord(boost::asio::io_context& io, RecordMap<Record>& records, int id,
                 const boost::shared_ptr<Record>& record) {
    boost::system::error_code ignored;
    record->socket.shutdown(boost::asio::socket_base::shutdown_both, ignored);
    record->socket.close(ignored);
    boost::asio::post(io, [&records, id, ref = boost::weak_ptr<Record>(record)] {
        auto it = records.find(id);
        if (it != records.end() && it->second == ref.lock())
            records.erase(it);
    });
}

}  // namespace comm_io
