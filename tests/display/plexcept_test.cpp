// Every decoder error code reaches the user as a Chinese text of its own,
// while what() keeps the English for logs and tests.
#include "display/plexcept.h"

#include "display/planydec.h"
#include "platform/StringTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace plexcept_test {

TEST(PlexceptTest, EveryCodeHasAChineseTextOfItsOwn)
{
  const int codes[] = {PL_ERRWRONG_SIGNATURE, PL_ERRFILE_NOT_FOUND,       PL_ERRACCESS_DENIED, PL_ERRNO_MEMORY,
                       PL_ERRINTERNAL,        PL_ERRFORMAT_NOT_SUPPORTED, PL_ERREND_OF_FILE,   PL_ERRCORRUPT};
  std::set<std::string> texts;
  for (int code : codes) {
    SCOPED_TRACE(code);
    const PLTextException error(code, "JPEG: Premature end of JPEG file");
    const std::string text = UserMessage(error);
    EXPECT_EQ(text, LoadStr(PLMessageId(code)));
    // Chinese: no Latin letter in it.
    for (const char c : text)
      EXPECT_FALSE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << text;
    EXPECT_FALSE(text.empty());
    texts.insert(text);
    EXPECT_EQ(std::string(error.what()), "JPEG: Premature end of JPEG file");
  }
  EXPECT_EQ(texts.size(), std::size(codes));
}

TEST(PlexceptTest, AFileOfNoKnownFormatSaysSoInChinese)
{
  const std::uint8_t bytes[] = {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e', ' ', 'h', 'e', 'r', 'e'};
  try {
    PLBmp bitmap;
    PLAnyPicDecoder::DecodeMemory(bytes, sizeof bytes, bitmap);
    FAIL() << "decoded";
  } catch (const PLTextException& error) {
    EXPECT_EQ(error.GetCode(), PL_ERRWRONG_SIGNATURE);
    EXPECT_EQ(std::string(error.what()), "Unknown file type.");
    EXPECT_EQ(UserMessage(error), LoadStr(StrPictureWrongSignature));
  }
}

}  // namespace plexcept_test
