#pragma once
// Answers the panels' message boxes and file questions in a test: records
// every request and answers from queues the test fills. An empty queue
// answers a box with its default button (OK when it has none) and a file
// question with "cancelled".

#include <QStringList>

#include <deque>
#include <vector>

#include "qt_printers.h"
#include "user_prompts.h"

class PromptRecorder : public PromptHandler {
  public:
    PromptRecorder() : scope_(*this) {}

    QMessageBox::StandardButton message(const MessageRequest& request) override {
        messages.push_back(request);
        if (answers.empty()) {
            return request.defaultButton != QMessageBox::NoButton ? request.defaultButton
                                                                  : QMessageBox::Ok;
        }
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }

    QStringList files(const FileRequest& request) override {
        fileRequests.push_back(request);
        if (fileAnswers.empty()) {
            return {};
        }
        const QStringList answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }

    // The texts of the boxes shown so far.
    QStringList texts() const {
        QStringList all;
        for (const MessageRequest& request : messages) {
            all.append(request.text);
        }
        return all;
    }

    std::vector<MessageRequest> messages;
    std::deque<QMessageBox::StandardButton> answers;
    std::vector<FileRequest> fileRequests;
    std::deque<QStringList> fileAnswers;

  private:
    ScopedPromptHandler scope_;
};
