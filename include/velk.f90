! velk.f90 -- the Fortran interface of velk, the insert-library keeper.
!
! The same interface as velk.h, for Fortran hosts.  It needs Fortran 2008
! and nothing newer (it compiles cleanly with gfortran -std=f2008 -Wall):
! the C interoperability of Fortran 2003 and BIND(C) COMMON blocks.  The
! unit API's optional arguments (a path or a length that C takes as NULL)
! are not optional arguments of BIND(C) interfaces, which need Fortran
! 2018, but of the module's own procedures of the same names, which pass
! C_NULL_PTR for an absent one.
!
! Compile this file with the host's own sources; USE velk then gives
!
!  (1) the six data blocks as COMMON blocks bound to their exported names,
!      with their fields under their own names in their own order, so that
!      the host reads and writes the library's state where the library
!      keeps it.  COMMON is not a choice of style here but the ABI: the
!      library's state is six exported data symbols that the host and the
!      library share, and a BIND(C) COMMON block is the one way standard
!      Fortran places its variables at such a symbol (module variables
!      with BIND(C) would be the host's own definitions of the names);
!  (2) an explicit interface for every routine of the library.  The VELK_
!      routines take every argument by reference as INTEGER(C_INT64_T);
!      the unit API (velk_unit_*) takes values and NUL-terminated strings,
!      and returns a result code, as in C;
!  (3) the version of velk.h this module matches (VELK_VERSION_MAJOR,
!      _MINOR, _PATCH), to compare with what velk_version reports of the
!      library loaded;
!  (4) a few helpers for character words (one character in a 64-bit word,
!      its code in the first byte and blanks in the other seven).
!
! The library's units are its own connections, not the Fortran run time's:
! a host writes its terminal messages through velk_unit_write_line on unit
! 6, or flushes its own unit 6 before every call, so that the two streams
! of output stay in order.
module velk
  use, intrinsic :: iso_c_binding, only: c_int, c_int64_t, c_size_t, c_char, c_ptr, &
       c_null_char, c_null_ptr, c_loc
  implicit none
  private :: c_int, c_int64_t, c_size_t, c_char, c_ptr, c_null_char, c_null_ptr, c_loc

  ! The version of velk.h that this module matches.
  integer(c_int64_t), parameter :: VELK_VERSION_MAJOR = 1, VELK_VERSION_MINOR = 0, &
       VELK_VERSION_PATCH = 0

  ! --------------------------------------------------------------------
  ! Data blocks.  Every word is zero when the library is loaded; the
  ! constant fields get their values from VELK_VELKBK.
  ! --------------------------------------------------------------------

  ! VELK_CHRCTR, 10 words: the characters 1..9, 0.
  integer(c_int64_t) :: DIGITS(10)
  common /velk_chrctr/ DIGITS
  bind(c, name='VELK_CHRCTR') :: /velk_chrctr/

  ! VELK_CMMNDS, 6 words: E, N, D and three blanks.
  integer(c_int64_t) :: ENDCMD(6)
  common /velk_cmmnds/ ENDCMD
  bind(c, name='VELK_CMMNDS') :: /velk_cmmnds/

  ! VELK_WORDS, 4 words: the last word scanned, the blank, the directory
  ! cursor.
  integer(c_int64_t) :: NXTPOS, NCHAR, BLANK, IDIR
  common /velk_words/ NXTPOS, NCHAR, BLANK, IDIR
  bind(c, name='VELK_WORDS') :: /velk_words/

  ! VELK_IFHEAD, 5 words: the in-memory copy of the header record.
  integer(c_int64_t) :: NLINES, NXTDIR, NXTREC, NDIRSZ, LAYOUT
  common /velk_ifhead/ NLINES, NXTDIR, NXTREC, NDIRSZ, LAYOUT
  bind(c, name='VELK_IFHEAD') :: /velk_ifhead/

  ! VELK_LUNITS, 8 words: the units, set by the host (LUPAIR by
  ! VELK_VELKBK, LUL and LUIDX also by VELK_PAC).
  integer(c_int64_t) :: LUI, LUO, LUL, LUU, LUPAIR(2), LUIDX, LUV
  common /velk_lunits/ LUI, LUO, LUL, LUU, LUPAIR, LUIDX, LUV
  bind(c, name='VELK_LUNITS') :: /velk_lunits/

  ! VELK_IFCHEK, 1 word: the number of lines of an insert.
  integer(c_int64_t) :: INSLEN
  common /velk_ifchek/ INSLEN
  bind(c, name='VELK_IFCHEK') :: /velk_ifchek/

  ! Results of the unit API (enum velk_unit_result).
  integer(c_int), parameter :: VELK_UNIT_OK = 0, VELK_UNIT_ENOTCONN = 1, &
       VELK_UNIT_EOPEN = 2, VELK_UNIT_EBUSY = 3, VELK_UNIT_EFORM = 4, &
       VELK_UNIT_ECONN = 5, VELK_UNIT_EIO = 6, VELK_UNIT_EINVAL = 7, &
       VELK_UNIT_ETIMEDOUT = 8, VELK_UNIT_ENOLOCK = 9, VELK_UNIT_EOF = -1
  ! Lock modes (enum velk_lock_mode).
  integer(c_int), parameter :: VELK_LOCK_SHARED = 1, VELK_LOCK_EXCLUSIVE = 2
  ! Kinds of connection (enum velk_unit_kind).
  integer(c_int), parameter :: VELK_UNIT_NONE = 0, VELK_UNIT_READ = 1, &
       VELK_UNIT_WRITE = 2, VELK_UNIT_DIRECT = 3
  ! Sync policies (enum velk_sync_policy).
  integer(c_int), parameter :: VELK_SYNC_OFF = 0, VELK_SYNC_FULL = 1, &
       VELK_SYNC_ORDERED = 2

  interface
    ! ------------------------------------------------------------------
    ! Set-up and the library file
    ! ------------------------------------------------------------------
    subroutine VELK_VELKBK() bind(c, name='VELK_VELKBK')
    end subroutine

    subroutine VELK_FSTREC(mode, unit, status) bind(c, name='VELK_FSTREC')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: mode, unit
      integer(c_int64_t), intent(out) :: status
    end subroutine

    subroutine VELK_DEFFLE(limit, pairunit, index) bind(c, name='VELK_DEFFLE')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: limit, pairunit, index
    end subroutine

    ! ------------------------------------------------------------------
    ! Command words
    ! ------------------------------------------------------------------
    subroutine VELK_FNDWRD(line, dest, length, start, n, status) bind(c, name='VELK_FNDWRD')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: line(*), length, start, n
      integer(c_int64_t), intent(inout) :: dest(*)
      integer(c_int64_t), intent(out) :: status
    end subroutine

    subroutine VELK_CMPR2V(first, second, result, count) bind(c, name='VELK_CMPR2V')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: first(*), second(*), count
      integer(c_int64_t), intent(out) :: result
    end subroutine

    ! ------------------------------------------------------------------
    ! Commands: cmd is a command line of 20 character words, name a name
    ! buffer of 20 character words.
    ! ------------------------------------------------------------------
    subroutine VELK_CHE(cmd, name, status) bind(c, name='VELK_CHE')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: cmd(20)
      integer(c_int64_t), intent(inout) :: name(20)
      integer(c_int64_t), intent(out) :: status
    end subroutine

    subroutine VELK_NUM(count) bind(c, name='VELK_NUM')
      import :: c_int64_t
      integer(c_int64_t), intent(out) :: count
    end subroutine

    subroutine VELK_IFADD(cmd, name, status, maxrec) bind(c, name='VELK_IFADD')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: cmd(20), maxrec
      integer(c_int64_t), intent(inout) :: name(20)
      integer(c_int64_t), intent(out) :: status
    end subroutine

    subroutine VELK_DEL(cmd, name, status) bind(c, name='VELK_DEL')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: cmd(20)
      integer(c_int64_t), intent(inout) :: name(20)
      integer(c_int64_t), intent(out) :: status
    end subroutine

    subroutine VELK_REP(cmd, name, status, maxrec) bind(c, name='VELK_REP')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: cmd(20), maxrec
      integer(c_int64_t), intent(inout) :: name(20)
      integer(c_int64_t), intent(out) :: status
    end subroutine

    subroutine VELK_GET(cmd, name, status) bind(c, name='VELK_GET')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: cmd(20)
      integer(c_int64_t), intent(inout) :: name(20)
      integer(c_int64_t), intent(out) :: status
    end subroutine

    subroutine VELK_DUM() bind(c, name='VELK_DUM')
    end subroutine

    subroutine VELK_DIR(maxrec) bind(c, name='VELK_DIR')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: maxrec
    end subroutine

    subroutine VELK_INI(cmd, status, maxrec) bind(c, name='VELK_INI')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: cmd(20), maxrec
      integer(c_int64_t), intent(out) :: status
    end subroutine

    subroutine VELK_PAC(cmd, status, maxrec) bind(c, name='VELK_PAC')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: cmd(20), maxrec
      integer(c_int64_t), intent(out) :: status
    end subroutine

    ! ------------------------------------------------------------------
    ! Help: each writes one fixed text to the given unit.
    ! ------------------------------------------------------------------
    subroutine VELK_IFHELP(unit) bind(c, name='VELK_IFHELP')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine
    subroutine VELK_HADD(unit) bind(c, name='VELK_HADD')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine
    subroutine VELK_HCHE(unit) bind(c, name='VELK_HCHE')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine
    subroutine VELK_HDEL(unit) bind(c, name='VELK_HDEL')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine
    subroutine VELK_HDIR(unit) bind(c, name='VELK_HDIR')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine
    subroutine VELK_HDUM(unit) bind(c, name='VELK_HDUM')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine
    subroutine VELK_HEXI(unit) bind(c, name='VELK_HEXI')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine
    subroutine VELK_HGET(unit) bind(c, name='VELK_HGET')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine
    subroutine VELK_HINI(unit) bind(c, name='VELK_HINI')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine
    subroutine VELK_HNUM(unit) bind(c, name='VELK_HNUM')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine
    subroutine VELK_HPAC(unit) bind(c, name='VELK_HPAC')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine
    subroutine VELK_HREP(unit) bind(c, name='VELK_HREP')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine
    subroutine VELK_ATHERR(unit) bind(c, name='VELK_ATHERR')
      import :: c_int64_t
      integer(c_int64_t), intent(in) :: unit
    end subroutine

    ! ------------------------------------------------------------------
    ! Version
    ! ------------------------------------------------------------------
    subroutine velk_version(major, minor, patch) bind(c, name='velk_version')
      import :: c_int64_t
      integer(c_int64_t), intent(out) :: major, minor, patch
    end subroutine

    ! ------------------------------------------------------------------
    ! Unit API: arguments by value, strings NUL-terminated (see
    ! velk_c_string).  Where C takes a path or a length that may be
    ! NULL, the BIND(C) interface is velk_unit_..._c with a C pointer, and
    ! the module procedure velk_unit_... below takes an optional argument.
    ! ------------------------------------------------------------------
    integer(c_int) function velk_unit_assign_c(unit, path) bind(c, name='velk_unit_assign')
      import :: c_int, c_int64_t, c_ptr
      integer(c_int64_t), value :: unit
      type(c_ptr), value :: path
    end function

    integer(c_int) function velk_unit_open_read_c(unit, path) bind(c, name='velk_unit_open_read')
      import :: c_int, c_int64_t, c_ptr
      integer(c_int64_t), value :: unit
      type(c_ptr), value :: path
    end function

    integer(c_int) function velk_unit_open_write_c(unit, path, append) &
         bind(c, name='velk_unit_open_write')
      import :: c_int, c_int64_t, c_ptr
      integer(c_int64_t), value :: unit
      type(c_ptr), value :: path
      integer(c_int), value :: append
    end function

    integer(c_int) function velk_unit_open_direct_c(unit, path) &
         bind(c, name='velk_unit_open_direct')
      import :: c_int, c_int64_t, c_ptr
      integer(c_int64_t), value :: unit
      type(c_ptr), value :: path
    end function

    integer(c_int) function velk_unit_open_direct_fd(unit, fd, name) &
         bind(c, name='velk_unit_open_direct_fd')
      import :: c_int, c_int64_t, c_char
      integer(c_int64_t), value :: unit
      integer(c_int), value :: fd
      character(kind=c_char), intent(in) :: name(*)
    end function

    ! The file name a connected unit reports; nothing is renamed on disk.
    integer(c_int) function velk_unit_set_name(unit, name) bind(c, name='velk_unit_set_name')
      import :: c_int, c_int64_t, c_char
      integer(c_int64_t), value :: unit
      character(kind=c_char), intent(in) :: name(*)
    end function

    ! The older name of velk_unit_set_name.
    integer(c_int) function velk_unit_rename(unit, name) bind(c, name='velk_unit_rename')
      import :: c_int, c_int64_t, c_char
      integer(c_int64_t), value :: unit
      character(kind=c_char), intent(in) :: name(*)
    end function

    integer(c_int) function velk_unit_share(unit, shared) bind(c, name='velk_unit_share')
      import :: c_int, c_int64_t
      integer(c_int64_t), value :: unit
      integer(c_int), value :: shared
    end function

    integer(c_int) function velk_unit_set_staging(unit, staging) bind(c, name='velk_unit_set_staging')
      import :: c_int, c_int64_t
      integer(c_int64_t), value :: unit
      integer(c_int), value :: staging
    end function

    integer(c_int) function velk_unit_lock(unit, mode, timeout_ms) bind(c, name='velk_unit_lock')
      import :: c_int, c_int64_t
      integer(c_int64_t), value :: unit
      integer(c_int), value :: mode
      integer(c_int64_t), value :: timeout_ms
    end function

    integer(c_int) function velk_unit_unlock(unit) bind(c, name='velk_unit_unlock')
      import :: c_int, c_int64_t
      integer(c_int64_t), value :: unit
    end function

    integer(c_int) function velk_unit_close(unit) bind(c, name='velk_unit_close')
      import :: c_int, c_int64_t
      integer(c_int64_t), value :: unit
    end function

    integer(c_int) function velk_unit_flush(unit) bind(c, name='velk_unit_flush')
      import :: c_int, c_int64_t
      integer(c_int64_t), value :: unit
    end function

    integer(c_int) function velk_unit_sync(unit) bind(c, name='velk_unit_sync')
      import :: c_int, c_int64_t
      integer(c_int64_t), value :: unit
    end function

    integer(c_int) function velk_unit_set_sync(policy) bind(c, name='velk_unit_set_sync')
      import :: c_int
      integer(c_int), value :: policy
    end function

    integer(c_int) function velk_unit_get_sync() bind(c, name='velk_unit_get_sync')
      import :: c_int
    end function

    integer(c_int) function velk_unit_connected_c(unit, path, size) &
         bind(c, name='velk_unit_connected')
      import :: c_int, c_int64_t, c_ptr, c_size_t
      integer(c_int64_t), value :: unit
      type(c_ptr), value :: path
      integer(c_size_t), value :: size
    end function

    integer(c_int) function velk_unit_read_line_c(unit, buf, size, length) &
         bind(c, name='velk_unit_read_line')
      import :: c_int, c_int64_t, c_char, c_size_t, c_ptr
      integer(c_int64_t), value :: unit
      character(kind=c_char), intent(out) :: buf(*)
      integer(c_size_t), value :: size
      type(c_ptr), value :: length
    end function

    integer(c_int) function velk_unit_write_line(unit, text, length) &
         bind(c, name='velk_unit_write_line')
      import :: c_int, c_int64_t, c_char, c_size_t
      integer(c_int64_t), value :: unit
      character(kind=c_char), intent(in) :: text(*)
      integer(c_size_t), value :: length
    end function

    integer(c_int) function velk_unit_rewind(unit) bind(c, name='velk_unit_rewind')
      import :: c_int, c_int64_t
      integer(c_int64_t), value :: unit
    end function

    type(c_ptr) function velk_unit_strerror(result) bind(c, name='velk_unit_strerror')
      import :: c_int, c_ptr
      integer(c_int), value :: result
    end function
  end interface

contains

  ! --------------------------------------------------------------------
  ! The unit API's routines with an optional path or length: an absent
  ! argument is NULL to the library.
  ! --------------------------------------------------------------------
  integer(c_int) function velk_unit_assign(unit, path)
    integer(c_int64_t), intent(in) :: unit
    character(kind=c_char), intent(in), optional, target :: path(*)
    if (present(path)) then
      velk_unit_assign = velk_unit_assign_c(unit, c_loc(path(1)))
    else
      velk_unit_assign = velk_unit_assign_c(unit, c_null_ptr)
    end if
  end function

  integer(c_int) function velk_unit_open_read(unit, path)
    integer(c_int64_t), intent(in) :: unit
    character(kind=c_char), intent(in), optional, target :: path(*)
    if (present(path)) then
      velk_unit_open_read = velk_unit_open_read_c(unit, c_loc(path(1)))
    else
      velk_unit_open_read = velk_unit_open_read_c(unit, c_null_ptr)
    end if
  end function

  integer(c_int) function velk_unit_open_write(unit, path, append)
    integer(c_int64_t), intent(in) :: unit
    character(kind=c_char), intent(in), optional, target :: path(*)
    integer(c_int), intent(in) :: append
    if (present(path)) then
      velk_unit_open_write = velk_unit_open_write_c(unit, c_loc(path(1)), append)
    else
      velk_unit_open_write = velk_unit_open_write_c(unit, c_null_ptr, append)
    end if
  end function

  integer(c_int) function velk_unit_open_direct(unit, path)
    integer(c_int64_t), intent(in) :: unit
    character(kind=c_char), intent(in), optional, target :: path(*)
    if (present(path)) then
      velk_unit_open_direct = velk_unit_open_direct_c(unit, c_loc(path(1)))
    else
      velk_unit_open_direct = velk_unit_open_direct_c(unit, c_null_ptr)
    end if
  end function

  ! path, when given, receives the file name (NUL-terminated, at most
  ! size - 1 characters before the NUL).
  integer(c_int) function velk_unit_connected(unit, path, size)
    integer(c_int64_t), intent(in) :: unit
    character(kind=c_char), intent(inout), optional, target :: path(*)
    integer(c_size_t), intent(in) :: size
    if (present(path)) then
      velk_unit_connected = velk_unit_connected_c(unit, c_loc(path(1)), size)
    else
      velk_unit_connected = velk_unit_connected_c(unit, c_null_ptr, size)
    end if
  end function

  integer(c_int) function velk_unit_read_line(unit, buf, size, length)
    integer(c_int64_t), intent(in) :: unit
    character(kind=c_char), intent(out) :: buf(*)
    integer(c_size_t), intent(in) :: size
    integer(c_size_t), intent(out), optional, target :: length
    if (present(length)) then
      velk_unit_read_line = velk_unit_read_line_c(unit, buf, size, c_loc(length))
    else
      velk_unit_read_line = velk_unit_read_line_c(unit, buf, size, c_null_ptr)
    end if
  end function

  ! The character word of c.
  elemental function velk_char(c) result(word)
    character(len=1), intent(in) :: c
    integer(c_int64_t) :: word
    character(len=8) :: cell
    cell = c  ! the other seven bytes are blanks
    word = transfer(cell, word)
  end function

  ! Fills words with the characters of text, blank-filled past its end;
  ! text past size(words) characters is cut off.
  pure subroutine velk_words(text, words)
    character(len=*), intent(in) :: text
    integer(c_int64_t), intent(out) :: words(:)
    integer :: i
    do i = 1, size(words)
      if (i <= len(text)) then
        words(i) = velk_char(text(i:i))
      else
        words(i) = velk_char(' ')
      end if
    end do
  end subroutine

  ! The characters of a vector of character words (the first byte of each).
  pure function velk_text(words) result(text)
    integer(c_int64_t), intent(in) :: words(:)
    character(len=size(words)) :: text
    character(len=8) :: cell
    integer :: i
    do i = 1, size(words)
      cell = transfer(words(i), cell)
      text(i:i) = cell(1:1)
    end do
  end function

  ! text without trailing blanks, NUL-terminated, for the unit API.
  pure function velk_c_string(text) result(c_text)
    character(len=*), intent(in) :: text
    character(len=len_trim(text) + 1, kind=c_char) :: c_text
    c_text = trim(text) // c_null_char
  end function

end module velk
