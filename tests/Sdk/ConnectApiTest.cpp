#include <gtest/gtest.h>

#include "FakeEngine.h"
#include "Sdk/Api/Handles.h"
#include "velor.h"

namespace
{
class ConnectApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        link = std::make_shared<FakeLink>();
        volmark = new velor_volmark{{}, link, "id", "name"};
        velor_clear_error();
    }
    void TearDown() override { velor_volmark_destroy(volmark); }

    std::shared_ptr<FakeLink> link;
    velor_volmark* volmark = nullptr;
};
} // namespace

TEST_F(ConnectApiTest, OnlyAdministratorsGetAConnectHandle)
{
    link->isAdmin = false;
    EXPECT_EQ(velor_get_connect(volmark), nullptr);
    EXPECT_STREQ(velor_last_error(), "Connect is not available: user is not an admin");
    EXPECT_EQ(velor_get_connect(nullptr), nullptr);
    EXPECT_STREQ(velor_last_error(), "Invalid volmark handle");
    EXPECT_EQ(velor_connect_are_data_stores_available(nullptr), -1);
    EXPECT_STREQ(velor_last_error(), "Invalid connect handle");
    link->isAdmin = true;
    velor_connect* connect = velor_get_connect(volmark);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(velor_connect_are_data_stores_available(connect), 1);
    link.reset();
    EXPECT_EQ(velor_connect_are_data_stores_available(connect), -1);
    EXPECT_STREQ(velor_last_error(), "Not linked to volmark");
    velor_connect_destroy(connect);
}

TEST_F(ConnectApiTest, DataStoresThroughTheIterator)
{
    velor_connect* connect = velor_get_connect(volmark);
    ASSERT_NE(connect, nullptr);
    EXPECT_EQ(velor_connect_add_data_store(connect, "s3", "AK", "SK", "b", "r", nullptr, 5000, 1), 0);
    EXPECT_EQ(velor_connect_add_data_store(connect, "bad", "AK", "SK", "b", "r", "", 0, 0), -1);
    EXPECT_STREQ(velor_last_error(), "\x01" "DataStoresException\x02URL expiration out of range: 0");

    velor_ds_iter* list = velor_connect_list_data_stores(connect);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(velor_ds_iter_name(list), "s3"); // before next(): the first element
    ASSERT_EQ(velor_ds_iter_next(list), 1);
    EXPECT_STREQ(velor_ds_iter_secret_key(list), "");
    EXPECT_STREQ(velor_ds_iter_endpoint(list), "");
    EXPECT_EQ(velor_ds_iter_url_expiration(list), 5000u);
    EXPECT_EQ(velor_ds_iter_use_virtual_addressing(list), 1);
    EXPECT_EQ(velor_ds_iter_next(list), 0);
    EXPECT_STREQ(velor_ds_iter_kind(list), "");
    velor_ds_iter_destroy(list);

    velor_ds_iter* one = velor_connect_get_data_store(connect, "s3");
    ASSERT_EQ(velor_ds_iter_next(one), 1);
    EXPECT_STREQ(velor_ds_iter_secret_key(one), "SK");
    velor_ds_iter_destroy(one);
    velor_ds_iter* none = velor_connect_get_data_store(connect, "nope");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(velor_ds_iter_next(none), 0);
    velor_ds_iter_destroy(none);
    EXPECT_EQ(velor_ds_iter_next(nullptr), -1);
    velor_ds_iter_destroy(nullptr);
    velor_connect_destroy(connect);
}

TEST_F(ConnectApiTest, ExternalFilesAndPaging)
{
    velor_connect* connect = velor_get_connect(volmark);
    EXPECT_EQ(velor_connect_link_file(connect, "/a", "s3", "obj", -1, "ignored"), 0);
    EXPECT_EQ(velor_connect_link_file(connect, "/b", "s3", "obj", 0, "md5"), 0);
    EXPECT_EQ(velor_connect_link_http_file(connect, "/h", "https://x/y", 12), 0);
    EXPECT_EQ(velor_connect_unlink_file(connect, nullptr), 0);
    EXPECT_EQ(link->connect.calls, (std::vector<std::string>{"link /a s3 obj none ignored", "link /b s3 obj 0 md5",
                                                             "http /h https://x/y 12", "unlink "}));

    for (uint64_t i = 0; i < 5; ++i)
        link->connect.external.emplace_back("/f" + std::to_string(i), 100 + i);
    EXPECT_EQ(velor_connect_count_external_files(connect, "s3"), 5u);
    std::vector<uint64_t> ids;
    std::string cursor;
    int pages = 0;
    do
    {
        velor_ef_iter* page = velor_connect_list_external_files(connect, "s3", 2, cursor.c_str());
        ASSERT_NE(page, nullptr);
        while (velor_ef_iter_next(page) == 1)
            ids.push_back(velor_ef_iter_file_id(page));
        const bool more = velor_ef_iter_has_more(page) == 1;
        cursor = velor_ef_iter_cursor(page);
        velor_ef_iter_destroy(page);
        ++pages;
        if (!more)
            break;
    } while (true);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(ids, (std::vector<uint64_t>{100, 101, 102, 103, 104}));
    EXPECT_EQ(velor_ef_iter_has_more(nullptr), 0);
    EXPECT_STREQ(velor_ef_iter_cursor(nullptr), "");
    velor_connect_destroy(connect);
}
