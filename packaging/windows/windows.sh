# The Windows half of ./dev, sourced by it: Qt and libpq for Windows (ready
# or built from Debian's source once), the cross build, its installer and
# zip, and its tests under wine.

windows_build="$here/build-windows"
windows_cache="${XDG_CACHE_HOME:-$HOME/.cache}/morvelt/windows"
windows_toolchain="$here/cmake/mingw-w64-x86_64.cmake"
windows_jobs=$(nproc)

# apt-get source needs a deb-src entry, which a fresh Debian has not.
need_debian_sources() {
    if apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Version:'; then
        return
    fi
    echo "dev: adding Debian's bookworm sources (deb-src) for apt-get source"
    as_root tee /etc/apt/sources.list.d/morvelt-deb-src.sources >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    as_root apt-get update -qq
}

# Unpacks an archive, or takes a folder, into a folder of the cache; prints
# the folder that holds `wanted` (a file inside the unpacked tree).
take_ready() {
    local given=$1 wanted=$2 into
    if [ -d "$given" ]; then
        into=$given
    else
        into="$windows_cache/ready-$(sha256sum "$given" | cut -c1-16)"
        if [ ! -d "$into" ]; then
            mkdir -p "$into.part"
            tar -xf "$given" -C "$into.part"
            mv "$into.part" "$into"
        fi
    fi
    dirname "$(dirname "$(find "$into" -path "*/$wanted" -print -quit)")"
}

# libpq from Debian's postgresql-15, for mingw, without TLS (Debian has no
# OpenSSL for mingw). Prints its prefix.
windows_libpq() {
    if [ -n "${MORVELT_WINDOWS_LIBPQ:-}" ]; then
        take_ready "$MORVELT_WINDOWS_LIBPQ" include/libpq-fe.h
        return
    fi
    need_debian_sources >&2
    local versions version prefix work
    # The newest source that the mirror still serves.
    versions=$(apt-cache showsrc postgresql-15 | sed -n 's/^Version: //p' | sort -Vru)
    for version in $versions; do
        prefix="$windows_cache/libpq-$version-mingw64"
        [ -f "$prefix/include/libpq-fe.h" ] && { echo "$prefix"; return; }
    done
    need_packages "${windows_source_packages[@]}" >&2
    work=$(mktemp -d)
    for version in $versions; do
        (cd "$work" && apt-get source -qq "postgresql-15=$version" >/dev/null 2>&1) && break
        version=
    done
    [ -n "$version" ] || { echo "dev: no source of postgresql-15 can be fetched" >&2; exit 1; }
    prefix="$windows_cache/libpq-$version-mingw64"
    echo "dev: building libpq $version for Windows in $work" >&2
    (
        set -e
        cd "$work"/postgresql-15-*/
        ./configure -q --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix.part" \
            --without-readline --without-zlib --without-icu --without-openssl --without-ldap --without-gssapi
        make -s -C src/include install
        make -s -C src/interfaces/libpq -j"$windows_jobs" install
        mkdir -p "$prefix.part/bin"
        cp "$prefix.part/lib/libpq.dll" "$prefix.part/bin/"
    ) >&2
    rm -rf "$prefix" && mv "$prefix.part" "$prefix"
    rm -rf "$work"
    echo "$prefix"
}

# Fetches Debian's source of `package` into the current folder: the newest
# version that the mirror still serves. Prints the version.
fetch_source() {
    local package=$1 version
    for version in $(apt-cache showsrc "$package" | sed -n 's/^Version: //p' | sort -Vru); do
        if apt-get source -qq "$package=$version" >/dev/null 2>&1; then
            echo "$version"
            return
        fi
    done
    echo "dev: no source of $package can be fetched" >&2
    exit 1
}

# What the report links for Windows, which Debian has not for mingw: the
# workbook's libxlsxwriter with its zlib, and SQLite (its amalgamation),
# each from Debian's source, as static libraries in one prefix, built once
# and kept. Prints the prefix.
windows_libraries() {
    local prefix="$windows_cache/libraries-mingw64" work version
    if [ -f "$prefix/versions" ]; then
        echo "$prefix"
        return
    fi
    need_debian_sources >&2
    need_packages "${windows_source_packages[@]}" >&2
    work=$(mktemp -d)
    echo "dev: building zlib, libxlsxwriter and SQLite for Windows in $work (once: kept in $prefix)" >&2
    (
        set -e
        cd "$work"
        rm -rf "$prefix.part"
        mkdir -p "$prefix.part/lib" "$prefix.part/include"
        version=$(fetch_source zlib)
        echo "zlib $version" >>"$prefix.part/versions"
        (
            cd zlib-*/
            cmake -S . -B build -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" \
                -DCMAKE_BUILD_TYPE=Release >/dev/null
            cmake --build build --target zlibstatic >/dev/null
            cp build/libzlibstatic.a "$prefix.part/lib/libz.a"
            cp zlib.h build/zconf.h "$prefix.part/include/"
        )
        version=$(fetch_source libxlsxwriter)
        echo "libxlsxwriter $version" >>"$prefix.part/versions"
        (
            cd libxlsxwriter-*/
            # Its own minizip, as it comes: Debian has no minizip for mingw.
            cmake -S . -B build -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" \
                -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$prefix.part" \
                -DZLIB_INCLUDE_DIR="$prefix.part/include" -DZLIB_LIBRARY="$prefix.part/lib/libz.a" >/dev/null
            cmake --build build >/dev/null
            cmake --install build >/dev/null
        )
        version=$(fetch_source sqlite3)
        echo "sqlite3 $version" >>"$prefix.part/versions"
        (
            cd sqlite3-*/
            ./configure -q >/dev/null
            make -s sqlite3.c >/dev/null
            x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
                -c sqlite3.c -o sqlite3.o
            x86_64-w64-mingw32-ar rcs "$prefix.part/lib/libsqlite3.a" sqlite3.o
            cp sqlite3.h "$prefix.part/include/"
        )
    ) >&2
    rm -rf "$prefix" && mv "$prefix.part" "$prefix"
    rm -rf "$work"
    echo "$prefix"
}

# Qt for Windows: the one MORVELT_WINDOWS_QT names, else Debian's qt6-base
# of the same version as its host tools, built once and kept. Prints its
# prefix.
windows_qt() {
    local libpq=$1
    if [ -n "${MORVELT_WINDOWS_QT:-}" ]; then
        take_ready "$MORVELT_WINDOWS_QT" lib/cmake/Qt6/qt.toolchain.cmake | xargs dirname | xargs dirname
        return
    fi
    local version prefix work sqlite
    version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools)
    prefix="$windows_cache/qt-$version-mingw64"
    if [ ! -f "$prefix/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
        need_debian_sources >&2
        need_packages "${windows_source_packages[@]}" >&2
        work=$(mktemp -d)
        echo "dev: building Qt $version for Windows in $work (once: kept in $prefix)" >&2
        (
            set -e
            cd "$work"
            # Debian's tarball leaves SQLite out: its amalgamation, from
            # Debian's sqlite3.
            apt-get source -qq sqlite3 >/dev/null
            sqlite=$(find . -maxdepth 1 -type d -name 'sqlite3-*' | head -1)
            (cd "$sqlite" && ./configure -q >/dev/null && make -s sqlite3.c >/dev/null)
            apt-get source -qq "qt6-base=$version" >/dev/null
            cd qt6-base-*/
            mkdir -p src/3rdparty/sqlite
            cp "../$sqlite/sqlite3.c" "../$sqlite/sqlite3.h" "../$sqlite/sqlite3ext.h" src/3rdparty/sqlite/
            cmake -S . -B build -G Ninja -Wno-dev \
                -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" -DCMAKE_BUILD_TYPE=Release \
                -DCMAKE_INSTALL_PREFIX="$prefix.part" \
                -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
                -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_SHARED_LIBS=ON \
                -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF \
                -DFEATURE_pkg_config=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF \
                -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF \
                -DFEATURE_printsupport=OFF -DFEATURE_zstd=OFF -DFEATURE_glib=OFF -DFEATURE_icu=OFF \
                -DFEATURE_tabletevent=OFF -DFEATURE_testlib=ON -DFEATURE_sql_sqlite=ON \
                -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF \
                -DFEATURE_sql_ibase=OFF -DFEATURE_sql_psql=ON \
                -DPostgreSQL_INCLUDE_DIR="$libpq/include" -DPostgreSQL_TYPE_INCLUDE_DIR="$libpq/include" \
                -DPostgreSQL_LIBRARY="$libpq/lib/libpq.a" \
                -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
                -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
                -DFEATURE_system_doubleconversion=OFF >/dev/null
            cmake --build build --parallel "$windows_jobs" >/dev/null
            cmake --install build >/dev/null
        ) >&2
        rm -rf "$prefix" && mv "$prefix.part" "$prefix"
        rm -rf "$work"
    fi
    echo "$prefix"
}

# Configures and builds build-windows/ with Qt for Windows; `$@` goes to
# CMake.
windows_configure_and_build() {
    need_packages "${windows_packages[@]}"
    local libpq qt libraries
    libpq=$(windows_libpq)
    qt=$(windows_qt "$libpq")
    libraries=$(windows_libraries)
    configure_and_build "$windows_build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$windows_toolchain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DMORVELT_WINDOWS_LIBPQ="$libpq" -DMORVELT_WINDOWS_LIBRARIES="$libraries" "$@"
}

cmd_windows() {
    windows_configure_and_build -DMORVELT_TESTS=OFF
    cmake --build "$windows_build" --target windows_installer windows_zip
    ls -l "$here"/dist/morvelt-*-win64*
}

# The Windows stage of ./dev test: the Windows program and its tests, run
# under wine (tests/windows/wine_run.sh).
windows_test_stage() {
    windows_configure_and_build -DMORVELT_TESTS=ON
    cmake --build "$windows_build" --target windows_installer
    # Wine needs an X display even for programs that show nothing.
    (cd "$windows_build" && xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure --timeout 600)
}
