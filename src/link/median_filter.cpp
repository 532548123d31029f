#include "link/median_filter.h"

namespace talvorn {

namespace {

using Index = std::int8_t;

// One chain position of the walk: unlink the cursor node's old place if it
// follows scan, and insert the cursor node ahead of the first smaller value.
void visit(MedianFilter& filter, Index scan, Index prev, Index cursor, Index successor,
           std::uint32_t& sample) {
    MedianNode* nodes = filter.nodes.data();
    MedianNode& scanNode = nodes[scan];
    if (scanNode.link == cursor) {
        scanNode.link = successor;
    }
    if (scanNode.value < sample) {
        nodes[cursor].link = nodes[prev].link;
        nodes[prev].link = cursor;
        sample = 0;  // inserted once; no later test may match again
    }
}

}  // namespace

std::uint32_t update(MedianFilter& filter, std::uint32_t sample) {
    MedianNode* nodes = filter.nodes.data();
    if (sample == 0) {
        sample = 1;  // keeps every sample above the stopper's 0
    }
    Index cursor = static_cast<Index>(filter.cursor + 1);
    if (cursor >= MedianFilter::windowSize) {
        cursor = 0;
    }
    filter.cursor = cursor;
    nodes[cursor].value = sample;
    const Index successor = nodes[cursor].link;

    Index median = MedianFilter::headIndex;
    Index prev = MedianFilter::headIndex;
    Index scan = nodes[MedianFilter::headIndex].link;
    if (scan == cursor) {
        nodes[MedianFilter::headIndex].link = successor;
        scan = successor;
    }
    // The chain always reaches the stopper first; the count only bounds the walk.
    for (int pass = 0; pass < MedianFilter::windowSize; ++pass) {
        visit(filter, scan, prev, cursor, successor, sample);
        median = nodes[median].link;
        if (scan == MedianFilter::stopperIndex) {
            break;
        }
        prev = scan;
        scan = nodes[scan].link;

        visit(filter, scan, prev, cursor, successor, sample);
        if (scan == MedianFilter::stopperIndex) {
            break;
        }
        prev = scan;
        scan = nodes[scan].link;
    }
    return nodes[median].value;
}

}  // namespace talvorn
