/*
 * Checks how many items the update workers post to their channel, and with which text. The start
 * function is passed in, so the tests swap it: start_inline finishes the work before it returns,
 * which lets the channel be read without waiting, and refuse drops the work and reports false.
 */
#include "app/update_workers.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "served_updates.hpp"

namespace velorn {
namespace {

using test::served_updates;

// Runs the work at once on the calling thread, so the test knows it has ended.
bool start_inline(std::function<void()> work) {
    work();
    return true;
}

bool refuse(std::function<void()>) {
    return false;
}

// Takes the items out of the channel, so a second call sees only what came later.
std::vector<UpdateItem> drain(Receiver<UpdateItem>& update_rx) {
    std::vector<UpdateItem> items;
    while (auto item = update_rx.try_receive()) items.push_back(std::move(*item));
    return items;
}

// The text of the one item posted, which must be a failure.
std::string only_failure(Receiver<UpdateItem>& update_rx) {
    auto items = drain(update_rx);
    EXPECT_EQ(items.size(), 1u);
    // EXPECT does not stop the function, so the size is tested again before items[0]; the text
    // returned here matches nothing the callers expect, so their comparison fails too.
    if (items.size() != 1 || items[0].ok()) return "(not exactly one failure)";
    return items[0].error();
}

TEST(UpdateWorkers, TheCheckPostsExactlyOneItem) {
    auto [update_tx, update_rx] = make_channel<UpdateItem>();
    UpdateSettings settings = served_updates().server.settings();
    settings.origin += "/_404";

    start_update_check(update_tx, settings, start_inline);

    EXPECT_EQ(only_failure(update_rx).rfind("Проверка обновления: ", 0), 0u);
}

// Unlike the refused download below, a refused check leaves no item behind.
TEST(UpdateWorkers, ARefusedCheckPostsNothing) {
    auto [update_tx, update_rx] = make_channel<UpdateItem>();

    start_update_check(update_tx, served_updates().server.settings(), refuse);

    EXPECT_TRUE(drain(update_rx).empty());
}

TEST(UpdateWorkers, TheDownloadPostsExactlyOneItem) {
    auto [update_tx, update_rx] = make_channel<UpdateItem>();
    Update update;
    update.file = "Velorn-Linux-0.1.9-x86_64.AppImage";
    update.url = served_updates().url("workers/absent", "_404");

    start_update_download(update_tx, update, served_updates().server.settings(), start_inline);

    EXPECT_EQ(only_failure(update_rx).rfind("Загрузка обновления: ", 0), 0u);
}

TEST(UpdateWorkers, ARefusedDownloadSaysSoSoTheProgressTextDoesNotStay) {
    auto [update_tx, update_rx] = make_channel<UpdateItem>();

    // refuse never runs the work, so an empty Update is enough here.
    start_update_download(update_tx, Update{}, served_updates().server.settings(), refuse);

    EXPECT_EQ(only_failure(update_rx), worker_start_failure);
}

}  // namespace
}  // namespace velorn
