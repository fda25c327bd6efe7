// A read-only FUSE view of one image file, served as /disk.img, whose chosen
// 512-byte sectors fail every read that touches them with EIO, as a failing
// disk does. Tests mount it to see the tools meet real read errors.
//
//   harbex-failing-view IMAGE SECTOR[,SECTOR...] MOUNTPOINT [FUSE OPTIONS]

#define FUSE_USE_VERSION 31

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kSectorSize = 512, kMaxFailing = 64 };

static const char kFileName[] = "disk.img";
static int image_fd = -1;
static off_t image_size;
static long long failing[kMaxFailing];
static int failing_count;

static int ParseSectors(const char* text) {
    char* end = NULL;
    for (const char* at = text; failing_count < kMaxFailing; at = end + 1) {
        errno = 0;
        const long long sector = strtoll(at, &end, 10);
        if (end == at || errno != 0 || sector < 0 || (*end != ',' && *end != '\0'))
            return -1;
        failing[failing_count++] = sector;
        if (*end == '\0')
            return 0;
    }
    return -1;
}

static int TouchesFailingSector(off_t offset, size_t size) {
    for (int i = 0; i < failing_count; ++i) {
        const long long start = failing[i] * kSectorSize;
        if (offset < start + kSectorSize && start < offset + (off_t)size)
            return 1;
    }
    return 0;
}

static int IsTheFile(const char* path) {
    return path[0] == '/' && strcmp(path + 1, kFileName) == 0;
}

static int GetAttributes(const char* path, struct stat* info, struct fuse_file_info* file) {
    (void)file;
    memset(info, 0, sizeof(*info));
    if (strcmp(path, "/") == 0) {
        info->st_mode = S_IFDIR | 0555;
        info->st_nlink = 2;
        return 0;
    }
    if (!IsTheFile(path))
        return -ENOENT;
    info->st_mode = S_IFREG | 0444;
    info->st_nlink = 1;
    info->st_size = image_size;
    return 0;
}

static int ReadDirectory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                         struct fuse_file_info* file, enum fuse_readdir_flags flags) {
    (void)offset;
    (void)file;
    (void)flags;
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", NULL, 0, 0);
    fill(buffer, "..", NULL, 0, 0);
    fill(buffer, kFileName, NULL, 0, 0);
    return 0;
}

static int Open(const char* path, struct fuse_file_info* file) {
    if (!IsTheFile(path))
        return -ENOENT;
    if ((file->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    // Every read the program makes reaches us as it was made, uncached.
    file->direct_io = 1;
    file->keep_cache = 0;
    return 0;
}

static int Read(const char* path, char* buffer, size_t size, off_t offset,
                struct fuse_file_info* file) {
    (void)path;
    (void)file;
    if (TouchesFailingSector(offset, size))
        return -EIO;
    const ssize_t count = pread(image_fd, buffer, size, offset);
    return count < 0 ? -errno : (int)count;
}

static const struct fuse_operations kOperations = {
    .getattr = GetAttributes,
    .readdir = ReadDirectory,
    .open = Open,
    .read = Read,
};

int main(int argc, char* argv[]) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s IMAGE SECTOR[,SECTOR...] MOUNTPOINT [FUSE OPTIONS]\n", argv[0]);
        return 2;
    }
    image_fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (image_fd < 0 || fstat(image_fd, &info) != 0) {
        perror(argv[1]);
        return 1;
    }
    image_size = info.st_size;
    if (ParseSectors(argv[2]) != 0) {
        fprintf(stderr, "bad sector list: %s\n", argv[2]);
        return 2;
    }
    // FUSE sees the program name, then the mount point and the options.
    argv[2] = argv[0];
    return fuse_main(argc - 2, argv + 2, &kOperations, NULL);
}
