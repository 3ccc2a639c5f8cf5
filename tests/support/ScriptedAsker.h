/*
 * Lets a test play the user: it queues replies beforehand, each call takes one from the front, and
 * the recorded questions and prompts can be checked afterwards.
 */
#pragma once

// An Asker that answers from a script (then -1) and records every question.

#include "app/session/Asker.h"

#include <deque>
#include <functional>
#include <vector>

class ScriptedAsker : public Trovella::Asker {
public:
    int ask(const Trovella::Question& question) override
    {
        asked.push_back(question);
        // Runs before the answer is taken, so the hook can still queue the reply to this very
        // question.
        if (onAsk)
            onAsk(question);
        if (answers.empty())
            return -1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::optional<QString> askForName(const Trovella::NameRequest& prompt) override
    {
        prompts.push_back(prompt);
        if (names.empty())
            return std::nullopt;
        // A queued nullopt uses up its entry, so a script can decline one prompt and name the
        // next.
        std::optional<QString> name = names.front();
        names.pop_front();
        return name;
    }

    std::deque<int> answers;
    std::deque<std::optional<QString>> names; // answers to name prompts, then none
    std::vector<Trovella::NameRequest> prompts;
    std::vector<Trovella::Question> asked;
    std::function<void(const Trovella::Question&)> onAsk;
};
