/* The floor of the per-request benchmark: the least any program answering a GET of the entry
 * page has to do. It opens the database file the real program opens and writes the same
 * response bytes, taken from a file. Built statically by bench/request-bench.sh.
 *
 *   floor RESPONSE_FILE DATABASE_FILE
 *
 * Built with -DFLOOR_RESPONSE="..." -DFLOOR_DATABASE="..." it also runs without arguments, as
 * a CGI program behind a web server (bench/load-test.sh).
 */
#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
#if defined(FLOOR_RESPONSE) && defined(FLOOR_DATABASE)
    char* fixed[] = {argv[0], FLOOR_RESPONSE, FLOOR_DATABASE, NULL};
    if (argc == 1) {
        argc = 3;
        argv = fixed;
    }
#endif
    if (argc != 3) {
        fprintf(stderr, "usage: floor RESPONSE_FILE DATABASE_FILE\n");
        return 2;
    }
    sqlite3* db = NULL;
    if (sqlite3_open(argv[2], &db) != SQLITE_OK) {
        fprintf(stderr, "floor: cannot open %s\n", argv[2]);
        sqlite3_close(db);
        return 1;
    }
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fprintf(stderr, "floor: cannot open %s\n", argv[1]);
        sqlite3_close(db);
        return 1;
    }
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        ssize_t done = 0;
        while (done < n) {
            ssize_t w = write(1, buffer + done, (size_t)(n - done));
            if (w <= 0) break;
            done += w;
        }
    }
    close(fd);
    sqlite3_close(db);
    return 0;
}
