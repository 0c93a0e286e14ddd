// The mapping of libcurl's results is internal to the transfer layer; this is the one test that
// sees libcurl's codes.
#include "engine/transfer/CurlInternal.h"

#include <gtest/gtest.h>

namespace tsv {
namespace {

TEST(TransferResultTest, LibcurlResultsFallIntoTheirCategories) {
    EXPECT_EQ(CategoryOf(CURLE_OK), TFailure::None);
    EXPECT_EQ(CategoryOf(CURLE_INTERFACE_FAILED), TFailure::BindFailure);
    EXPECT_EQ(CategoryOf(CURLE_SEND_ERROR), TFailure::SocketFailure);
    EXPECT_EQ(CategoryOf(CURLE_FTP_PORT_FAILED), TFailure::SocketFailure);
    for (CURLcode code :
         {CURLE_COULDNT_RESOLVE_HOST, CURLE_COULDNT_CONNECT, CURLE_OPERATION_TIMEDOUT,
          CURLE_RECV_ERROR, CURLE_GOT_NOTHING, CURLE_PARTIAL_FILE, CURLE_LOGIN_DENIED,
          CURLE_REMOTE_FILE_NOT_FOUND, CURLE_WRITE_ERROR})
        EXPECT_EQ(CategoryOf(code), TFailure::TransferError) << code;

    const TTransferResult bind = ResultOf(CURLE_INTERFACE_FAILED, "");
    EXPECT_TRUE(bind.IsSocketFailure());
    EXPECT_FALSE(bind.Message.empty());
    EXPECT_EQ(ResultOf(CURLE_COULDNT_CONNECT, "Failed to connect\n").Message, "Failed to connect");

    // A certificate that cannot be verified is a TransferError that callers can tell apart.
    const TTransferResult untrusted = ResultOf(CURLE_PEER_FAILED_VERIFICATION, "");
    EXPECT_EQ(untrusted.Failure, TFailure::TransferError);
    EXPECT_TRUE(untrusted.CertificateRejected);
    EXPECT_TRUE(ResultOf(CURLE_SSL_CACERT_BADFILE, "").CertificateRejected);
    EXPECT_FALSE(ResultOf(CURLE_SSL_CONNECT_ERROR, "").CertificateRejected);
    EXPECT_FALSE(ResultOf(CURLE_COULDNT_CONNECT, "").CertificateRejected);
}

} // namespace
} // namespace tsv
