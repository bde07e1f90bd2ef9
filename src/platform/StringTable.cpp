/*
 * Serves message texts by number: LoadStr uses the number as a plain index into a constant table
 * and returns a fresh string that the caller owns.
 */
#include "platform/StringTable.h"

#include <array>
#include <string_view>

namespace {

constexpr std::array<std::string_view, StrCount> Table = {
  "相册",
  "真的要删除 ",
  "您输入的名字与一个已存在的相册相同，请更改",
  "",  // not used
  "路径名错误，请重输",
  "不能创建路径",
  "没有选定任何图片，不能创建相册",
  "不保存所选定的图片退出吗？",
  "选择图片",
  "增加图片到 ",
  "不能打开影集文件，版本号不对",
  "影集文件已经损坏，不能打开",
  "Fotavo",
  "不能打开",
  "文件已损坏或丢失",
  "没有图片可浏览了，按ESC退出",
  "不能复制文件",
  "写数据库文件失败：",
  "创建数据库文件失败：",
  "打开数据库文件失败：",
  "修改数据库文件失败：",
  "不能执行此操作：磁盘空间已满",
  "警告：相册删除后将不能恢复！",
  "请选择要打开的相册",
  "请选择要删除的相册",
  "相册名太长：最多只能有 255 个字节",
  "图片路径太长：最多只能有 259 个字节",
  "不能读取图片信息：",
  "不能保存图片信息：",
  "图片信息没有保存，写入后读回的内容与要保存的不同：",
  "不能把图片信息写入这种格式的图片本身：",
};

}  // namespace

std::string LoadStr(int id)
{
  // Tested before the access because operator[] does no bounds check; -1 and StrCount itself both
  // give an empty string.
  if (id < 0 || id >= StrCount)
    return {};
  return std::string(Table[std::size_t(id)]);
}
