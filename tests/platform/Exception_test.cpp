// The texts errors reach the user with: ours for the common system errors,
// with the system's own after them; an error's own user text before what().
#include "platform/Exception.h"

#include "platform/StringTable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace Exception_test {

namespace {

// what() and UserText() differ on purpose, so that a test can tell which of them UserMessage
// picked.
class Translated : public std::runtime_error, public ShownToUser {
public:
  Translated() : std::runtime_error("English for the log") {}
  std::string UserText() const override { return "给用户看的"; }
};

}  // namespace

TEST(ExceptionTest, CommonSystemErrorsHaveOurTextThenTheSystemsText)
{
  const struct {
    int error;
    StringId ours;
  } cases[] = {
    {EAGAIN, StrErrorBusy},     {EBUSY, StrErrorBusy},        {ENOSPC, StrErrorDiskFull},
    {EDQUOT, StrErrorDiskFull}, {EACCES, StrErrorPermission}, {EPERM, StrErrorPermission},
    {ENOENT, StrErrorNotFound}, {EROFS, StrErrorReadOnly},    {EIO, StrErrorIo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.error));
    // For ENOSPC this is the StrErrorDiskFull text followed by strerror's text in full-width
    // brackets.
    EXPECT_EQ(SystemErrorText(c.error), LoadStr(c.ours) + "（" + std::strerror(c.error) + "）");
    // An empty string in the table would still pass the comparison above, since both sides load
    // it.
    EXPECT_FALSE(LoadStr(c.ours).empty());
  }
}

// Codes without a text of ours give strerror's text alone, with no brackets around it.
TEST(ExceptionTest, RareSystemErrorsKeepTheSystemsText)
{
  for (int error : {EXDEV, ENAMETOOLONG, ELOOP}) {
    SCOPED_TRACE(error);
    EXPECT_EQ(SystemErrorText(error), std::strerror(error));
  }
}

TEST(ExceptionTest, FileErrorsCarryTheTextsOfOurs)
{
  try {
    RaiseFileError(StrOpenFailed, EAGAIN);
    FAIL() << "nothing thrown";
  } catch (const Exception& error) {
    // The two parts join with no separator, and the second is itself our busy text with the
    // system's in brackets.
    EXPECT_EQ(error.Message(), LoadStr(StrOpenFailed) + SystemErrorText(EAGAIN));
    EXPECT_EQ(UserMessage(error), error.Message());
  }
}

TEST(ExceptionTest, AnErrorsOwnUserTextComesBeforeWhat)
{
  // The class offers both texts, and UserText() wins while what() stays as it was for the log. A
  // plain runtime_error has no user text, so its what() is shown.
  EXPECT_EQ(UserMessage(Translated()), "给用户看的");
  EXPECT_EQ(std::string(Translated().what()), "English for the log");
  EXPECT_EQ(UserMessage(std::runtime_error("plain")), "plain");
}

}  // namespace Exception_test
