#pragma once
// Message boxes a test answers: none is shown, every question is kept.

#include "platform/message_box.h"

#include <deque>
#include <vector>

namespace platform::testing {

// The queued answers first, then `answer` for every further box.
class AnsweringBoxes : public MessageBoxes {
public:
    explicit AnsweringBoxes(MbAnswer a = MbAnswer::Ok) : answer(a) {}

    MbAnswer show(const MessageBoxRequest& request) override {
        asked.push_back(request);
        if (answers.empty())
            return answer;
        const MbAnswer next = answers.front();
        answers.pop_front();
        return next;
    }

    MbAnswer answer;
    std::deque<MbAnswer> answers;
    std::vector<MessageBoxRequest> asked;
};

}  // namespace platform::testing
