// Whether a file the program is about to write is the open project's file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/FileIdentity.h"

namespace velk {
namespace {

class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    project_ = Touch(QStringLiteral("p.cdsm"));
  }
  QString Touch(const QString& name) {
    QFile file(dir_.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
  }
  QTemporaryDir dir_;
  QString project_;
};

TEST_F(FileIdentityTest, TheProjectUnderAnyOfItsNamesIsRefused) {
  ASSERT_TRUE(QDir().mkpath(dir_.filePath(QStringLiteral("sub"))));
  ASSERT_TRUE(QFile::link(project_, dir_.filePath(QStringLiteral("link.csv"))));
  // A hard link is the same file under a name no path comparison can tie to the project.
  ASSERT_EQ(::link(QFile::encodeName(project_).constData(),
                   QFile::encodeName(dir_.filePath(QStringLiteral("sub/hard.csv"))).constData()),
            0);
  for (const QString& path :
       {project_, dir_.filePath(QStringLiteral("sub/../p.cdsm")), dir_.filePath(QStringLiteral("link.csv")),
        dir_.filePath(QStringLiteral("sub/hard.csv"))}) {
    EXPECT_TRUE(WouldOverwriteProject(path, project_)) << path.toStdString();
  }
}

TEST_F(FileIdentityTest, OtherFilesAndNoProjectAreAllowed) {
  const QString other = Touch(QStringLiteral("other.csv"));
  EXPECT_FALSE(WouldOverwriteProject(other, project_));
  EXPECT_FALSE(WouldOverwriteProject(dir_.filePath(QStringLiteral("new.csv")), project_));
  EXPECT_FALSE(WouldOverwriteProject(project_, QString()));
  EXPECT_FALSE(WouldOverwriteProject(QString(), project_));
  // A project file that is gone cannot be overwritten by a new file of the same name.
  const QString gone = dir_.filePath(QStringLiteral("gone.cdsm"));
  EXPECT_FALSE(WouldOverwriteProject(gone, gone));
}

}  // namespace
}  // namespace velk
