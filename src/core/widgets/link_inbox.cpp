#include "widgets/link_inbox.h"

#include <algorithm>

namespace qav {

LinkInbox::LinkInbox(Post post) : post_(std::move(post)) {}

LinkInbox::LinkInbox(EventLoop& loop)
    : LinkInbox([&loop](std::function<void()> task) { loop.post(std::move(task)); }) {}

void LinkInbox::setStartupLink(std::string link) { startupLink_ = std::move(link); }

void LinkInbox::postHere(std::function<void()> task) { post_(lifetime_.guard(std::move(task))); }

void LinkInbox::deliver(std::string link) {
  // Counted from the moment it is taken in: a copy that closes waits for
  // every link it accepted.
  ++undelivered_;
  postHere([this, link = std::move(link)]() mutable { arrive(std::move(link)); });
}

void LinkInbox::arrive(std::string link) {
  // Links already held go first, so the order of arrival stands.
  if (!canDeliver() || !held_.empty()) {
    held_.push_back(std::move(link));
    flushHeld();
    return;
  }
  fanOut(link);
}

void LinkInbox::fanOut(const std::string& link) {
  --undelivered_;
  auto toListeners = [this, &link] {
    // A listener may leave while another one handles the link: only those
    // still subscribed hear it.
    const std::vector<UrlSchemeListener*> snapshot = listeners_;
    for (UrlSchemeListener* listener : snapshot) {
      if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
        listener->onLinkDelivered(link);
      }
    }
  };
  if (wrapper_) {
    wrapper_(link, toListeners);
  } else {
    toListeners();
  }
}

void LinkInbox::flushHeld() {
  // One at a time: a listener may leave while handling one, and the rest
  // then wait for the next listener.
  while (canDeliver() && !held_.empty()) {
    std::string link = std::move(held_.front());
    held_.erase(held_.begin());
    fanOut(link);
  }
}

void LinkInbox::addListener(UrlSchemeListener* listener) {
  listeners_.push_back(listener);
  if (!held_.empty()) postHere([this] { flushHeld(); });
}

void LinkInbox::removeListener(UrlSchemeListener* listener) { std::erase(listeners_, listener); }

void LinkInbox::requestStartupLink(std::function<void(std::optional<std::string>)> answer) {
  // Answers with what was known when asked: a question put before the start
  // was seen hears that this copy cannot tell.
  postHere([this, answer = std::move(answer), link = startupLink_] {
    startupAnswered_ = true;
    answer(link);
    flushHeld();
  });
}

}  // namespace qav
