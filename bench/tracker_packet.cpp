/*
 * Builds a little-endian tracker datagram with one timed trackable per index, named first + i,
 * each holding a head module (centroid, then quaternion) and an LED module of three LEDs, all
 * stamped with frame.
 */
#include "bench/tracker_packet.h"

#include <string>

std::vector<std::uint8_t> bench::trackerPacket(int n, int first, std::uint32_t frame) {
    const pontel::ZelpoWriter writer(pontel::ZelpoFormat{});
    const Eigen::Quaterniond q(0.927, 0.1, 0.2, 0.3);
    std::vector<std::uint8_t> payload, head, leds, packet;
    for (int i = 0; i < n; ++i) {
        // Positions advance 0.004 per frame and 1 per trackable; frame 10, i = 2 gives s = 2.04.
        const double s = frame * 0.004 + i;
        head.clear();
        leds.clear();
        writer.appendCentroid(head, 3, Eigen::Vector3d(s, 1.0, -s));
        writer.appendQuaternion(head, 3, q);
        for (int k = 0; k < 3; ++k)
            writer.appendLed(leds, 3, Eigen::Vector3d(s + k, 1.0, -s), std::uint8_t(k));
        // If one trackable does not fit, no partial packet is returned.
        if (!writer.appendTrackable(payload, pontel::zelpoTimedTrackable, std::to_string(first + i), frame, 5,
                                    {head, leds}))
            return {};
    }
    writer.writePacket(packet, 0, -1, std::uint8_t(n), payload);
    return packet;
}
