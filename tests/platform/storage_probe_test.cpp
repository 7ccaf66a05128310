/*
 * Tests StorageProbe, which finds the mount that holds a path in a mountinfo table and reads
 * whether its block device is removable from a /sys/dev/block-like tree. The fixture builds that
 * tree in a temporary folder. Each device folder holds a removable flag file, and
 * block/<major>:<minor> links lead to the folders, with a partition's flag read from its disk's
 * folder. Parse tests give ParseMountInfo and FindMountFor text directly. The last tests resolve
 * links before the lookup and use the system's own files.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/storage_probe.h"
#include "tests/support/temp_dir.h"

using namespace lumen;

namespace {

// A mountinfo file kept with the test data. The mount points and device numbers that the cases
// expect come from it.
const std::string kMountInfo = std::string(LUMEN_TEST_DATA_DIR) + "/platform/data/mountinfo";

// A block-device tree as the kernel shows it: /sys/dev/block/<major>:<minor>
// links to the device's folder; a partition's folder sits inside its disk's
// and has no flag of its own.
class StorageProbeTest : public test::TempDirTest {
protected:
    // sda is fixed and sdb, sdc and sdd are removable. sda1 (8:1) and sdb1 (8:17) are partitions;
    // sdc (8:32), sdd (8:48) and dm-0 (253:0, fixed) are linked as whole devices.
    void SetUp() override {
        Disk("devices/sda", "0");
        Partition("devices/sda/sda1", "8:1");
        Disk("devices/sdb", "1");
        Partition("devices/sdb/sdb1", "8:17");
        Disk("devices/sdc", "1");
        Link("devices/sdc", "8:32");
        Disk("devices/sdd", "1");
        Link("devices/sdd", "8:48");
        Disk("devices/dm-0", "0");
        Link("devices/dm-0", "253:0");
        // 8:64 was pulled out while still mounted: no device folder.
    }
    void Disk(const std::string& folder, const std::string& flag) {
        tmp.WriteFile(folder + "/removable", flag + "\n");
    }
    void Partition(const std::string& folder, const std::string& device) {
        tmp.WriteFile(folder + "/partition", "1\n");
        Link(folder, device);
    }
    void Link(const std::string& folder, const std::string& device) {
        std::filesystem::create_directories(tmp / "block");
        // The relative target "../devices/..." resolves from the block folder, so block/8:17 leads
        // to devices/sdb/sdb1.
        std::filesystem::create_symlink("../" + folder, tmp / ("block/" + device));
    }
    StorageProbe Probe() const { return StorageProbe(kMountInfo, tmp / "block"); }
};

} // namespace

TEST_F(StorageProbeTest, PlacesAPathOnItsMountAndTellsWhetherItsDeviceIsRemovable) {
    struct Case {
        const char* path;
        const char* mountPoint;
        bool removable;
    };
    const Case cases[] = {
        {"/media/u/STICK/Podcasts/ep.mp3", "/media/u/STICK", true}, // partition of a removable disk
        {"/media/u/STICK", "/media/u/STICK", true},
        {"/media/u/STICK2/Podcasts/", "/media/u/STICK2", true},     // whole removable disk
        {"/media/u/STICKS/x", "/", false},                          // a name prefix is no mount
        {"/media/u/MY CARD/Lumenvale/x", "/media/u/MY CARD", true}, // mount point with a blank
        {"/usr/lib/lumenvale", "/", false},                         // fixed disk
        {"/media/u/RAM/x", "/media/u/RAM", false},                  // tmpfs
        {"/srv/data/x", "/srv/data", false},                        // device-mapper
        {"/mnt/share/x", "/mnt/share", false},                      // network
        {"/media/u/GONE/x", "/media/u/GONE", false},                // device no longer there
        {"/media/u/STICK/../STICK2/x", "/media/u/STICK2", true},    // resolved before matching
    };
    const StorageProbe probe = Probe();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The mount point must match whole path components: "/media/u/STICKS/x" falls to "/"
        // rather than "/media/u/STICK". ".." is resolved first, so "STICK/../STICK2" lands on
        // STICK2.
        EXPECT_EQ(probe.MountPointOf(c.path), c.mountPoint);
        // A tmpfs, device-mapper, network or vanished device all count as not removable.
        EXPECT_EQ(probe.IsOnRemovableDevice(c.path), c.removable);
    }
}

TEST_F(StorageProbeTest, APartitionTakesTheFlagOfItsDisk) {
    const StorageProbe probe = Probe();
    const auto partition = probe.MountOf("/media/u/STICK/x");
    ASSERT_TRUE(partition);
    // For a partition the flag file is reached through its link and "/..", that is, the disk's
    // folder. A whole disk's flag lies in its own linked folder.
    EXPECT_EQ(probe.RemovableFlagFile(*partition), tmp / "block/8:17/../removable");
    const auto disk = probe.MountOf("/media/u/STICK2/x");
    ASSERT_TRUE(disk);
    EXPECT_EQ(probe.RemovableFlagFile(*disk), tmp / "block/8:32/removable");
    // The disk of the fixed root partition says 0.
    const auto root = probe.MountOf("/usr");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->source, "/dev/sda1");
    EXPECT_FALSE(probe.IsRemovable(*root));
    // A tmpfs mount has no block device and so gets an empty flag file path.
    EXPECT_EQ(probe.RemovableFlagFile(*probe.MountOf("/media/u/RAM")), "");
}

TEST(StorageProbeParse, ReadsTheFieldsAndDecodesEscapes) {
    // The first line has optional fields before the "-" separator and octal escapes: \040 is a
    // blank, \011 a tab and \134 a backslash. The line with major "x" and the line without a
    // separator are dropped, and so is the empty line, which leaves two mounts.
    const auto mounts =
        ParseMountInfo("43 28 8:48 / /media/u/A\\040B\\011C\\134D rw shared:1 master:2 - exfat "
                       "/dev/s\\040d rw\n"
                       "44 28 8:49 / /x/ rw - ext4 /dev/sde rw\n"
                       "45 28 x:1 / /bad rw - ext4 /dev/sdf rw\n"
                       "46 28 8:50 / /no-separator rw\n"
                       "\n");
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].mountPoint, "/media/u/A B\tC\\D");
    EXPECT_EQ(mounts[0].major, 8u);
    EXPECT_EQ(mounts[0].minor, 48u);
    EXPECT_EQ(mounts[0].fsType, "exfat");
    EXPECT_EQ(mounts[0].source, "/dev/s d");
    // The trailing slash of "/x/" is dropped from the mount point.
    EXPECT_EQ(mounts[1].mountPoint, "/x");
}

TEST(StorageProbeParse, TheLastOfStackedMountsHoldsThePath) {
    const auto mounts = ParseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                       "2 1 8:17 / /media/s rw - vfat /dev/sdb1 rw\n"
                                       "3 2 0:40 / /media/s rw - tmpfs tmpfs rw\n");
    // Two mounts sit on /media/s; the one listed last (tmpfs) is the one that holds the path.
    const auto m = FindMountFor(mounts, "/media/s/file");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->fsType, "tmpfs");
    // "/media/sx" only shares a name prefix with /media/s, so it falls back to the root mount. An
    // empty table finds no mount.
    EXPECT_EQ(FindMountFor(mounts, "/media/sx")->mountPoint, "/");
    EXPECT_FALSE(FindMountFor({}, "/a"));
}

TEST_F(StorageProbeTest, LinksAreResolvedBeforeTheMountIsLookedUp) {
    // A link in a fixed folder that points onto the stick belongs to the stick.
    const std::string real = std::filesystem::canonical(tmp.Path()).string();
    std::filesystem::create_directories(tmp / "stick/Podcasts");
    std::filesystem::create_symlink(tmp / "stick/Podcasts", tmp / "podcasts");
    tmp.WriteFile("mountinfo", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                               "2 1 8:32 / " +
                                   real + "/stick rw - vfat /dev/sdc rw\n");
    const StorageProbe probe(tmp / "mountinfo", tmp / "block");
    // Only the existing part of the path is resolved through the link. The missing "new/ep.mp3" is
    // added unchanged to its target.
    EXPECT_EQ(ResolvePathForProbe(tmp / "podcasts/new/ep.mp3"), real + "/stick/Podcasts/new/ep.mp3");
    EXPECT_EQ(probe.MountPointOf(tmp / "podcasts/new/ep.mp3"), real + "/stick");
    EXPECT_TRUE(probe.IsOnRemovableDevice(tmp / "podcasts"));
    // "stickx" does not exist and only shares a prefix with "stick", so it stays on the root
    // mount.
    EXPECT_FALSE(probe.IsOnRemovableDevice(tmp / "stickx"));
    EXPECT_EQ(ResolvePathForProbe(""), "");
}

TEST(StorageProbeSystem, WithoutItsFilesNothingIsRemovable) {
    // With neither file present there is no mount to find and no flag to read.
    const StorageProbe missing("/nonexistent/mountinfo", "/nonexistent/block");
    EXPECT_EQ(missing.MountPointOf("/"), "");
    EXPECT_FALSE(missing.IsOnRemovableDevice("/"));
    // This system's own table places its root.
    EXPECT_EQ(StorageProbe().MountPointOf("/"), "/");
    EXPECT_FALSE(StorageProbe().MountPointOf("/proc/self/exe").empty());
}
