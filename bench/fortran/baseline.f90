! baseline.f90 -- the traditional way of doing the benchmark's record I/O.
!
! Each workload of the benchmark done as a Fortran program of the old
! school would do it: the library is a formatted direct-access file of
! 80-column records (RECL=80), characters are held one to a 64-bit word
! (A1 editing into INTEGER(8)), directory lines are read with
! (6A1,I6,I6) and names compared word by word, blank records are written
! from one CHARACTER*80, and insert lines are copied through one
! 80-character buffer.  It is the yardstick the library is
! measured against, not a second implementation: it files, lists and
! packs only what the benchmark's own data hold.
!
! Usage: velk-ftn-baseline WORKLOAD FILE... (see each routine below).
! Prints "ns=N" (the median of the timed passes) and, where a workload
! repeats, "first=N" for its first pass.
program baseline
  implicit none
  integer, parameter :: lib = 19, new = 20, src = 21, rpt = 22
  integer(8), parameter :: blank = transfer('        ', 0_8)
  integer(8) :: nlines, nxtdir, nxtrec, ndirsz
  character(len=16) :: what

  call get_command_argument(1, what)
  select case (trim(what))
  case ('ini')
    call ini()
  case ('add')
    call add()
  case ('che')
    call che()
  case ('dir')
    call dir()
  case ('pac')
    call pac(.false.)
  case ('pacw')
    call pac(.true.)
  case default
    write (0, '(A)') 'usage: velk-ftn-baseline ini|add|che|dir|pac|pacw FILE...'
    stop 2
  end select

contains

  ! ---- helpers -------------------------------------------------------------

  function arg(n) result(s)
    integer, intent(in) :: n
    character(len=4096) :: s
    call get_command_argument(n, s)
  end function arg

  integer(8) function int_arg(n)
    integer, intent(in) :: n
    character(len=4096) :: text
    text = arg(n)
    read (text, *) int_arg
  end function int_arg

  integer(8) function now()
    call system_clock(now)
  end function now

  ! Nanoseconds between two clock readings.
  integer(8) function ns(t0, t1)
    integer(8), intent(in) :: t0, t1
    integer(8) :: rate
    call system_clock(count_rate=rate)
    ns = (t1 - t0) * (1000000000_8 / rate)
  end function ns

  subroutine open_library(unit, path)
    integer, intent(in) :: unit
    character(len=*), intent(in) :: path
    open (unit, file=trim(path), access='direct', form='formatted', recl=80, status='unknown')
  end subroutine open_library

  subroutine read_header(unit)
    integer, intent(in) :: unit
    read (unit, '(I6,1X,I6,1X,I6,1X,I6)', rec=1) nlines, nxtdir, nxtrec, ndirsz
  end subroutine read_header

  subroutine write_header(unit)
    integer, intent(in) :: unit
    write (unit, '(I6,1X,I6,1X,I6,1X,I6,52X,I1)', rec=1) nlines, nxtdir, nxtrec, ndirsz, 1
  end subroutine write_header

  ! The name of insert k as six character words: N and five digits.
  subroutine insert_name(k, name)
    integer(8), intent(in) :: k
    integer(8), intent(out) :: name(6)
    character(len=6) :: text
    write (text, '(A1,I5.5)') 'N', k
    read (text, '(6A1)') name
  end subroutine insert_name

  ! Walks the directory lines in use looking for name; returns its record,
  ! or 0 when it is not there.
  integer(8) function lookup(name)
    integer(8), intent(in) :: name(6)
    integer(8) :: line(6), start, count, rec
    integer :: i
    lookup = 0
    do rec = 2, nlines + 1
      read (lib, '(6A1,I6,I6)', rec=rec) line, start, count
      do i = 1, 6
        if (line(i) /= name(i)) exit
      end do
      if (i > 6) then
        lookup = rec
        return
      end if
    end do
  end function lookup

  integer(8) function median(v, n)
    integer, intent(in) :: n
    integer(8), intent(inout) :: v(n)
    integer(8) :: t
    integer :: i, j
    do i = 2, n
      t = v(i)
      j = i - 1
      do while (j >= 1)
        if (v(j) <= t) exit
        v(j + 1) = v(j)
        j = j - 1
      end do
      v(j + 1) = t
    end do
    median = v((n + 1) / 2)
  end function median

  ! ---- workloads -----------------------------------------------------------

  ! ini LIBRARY SIZE: a header and SIZE blank directory records.
  subroutine ini()
    integer(8) :: size, rec, t0
    character(len=80), parameter :: blanks = ' '
    size = int_arg(3)
    t0 = now()
    call open_library(lib, arg(2))
    nlines = 0
    nxtdir = 2
    nxtrec = size + 2
    ndirsz = size
    call write_header(lib)
    do rec = 2, size + 1
      write (lib, '(A80)', rec=rec) blanks
    end do
    close (lib)
    print '(A,I0)', 'ns=', ns(t0, now())
  end subroutine ini

  ! add LIBRARY SOURCE COUNT: files COUNT inserts read one after another
  ! from SOURCE, each up to its END line, each after a walk of the
  ! directory; names N00000, N00001, ...
  subroutine add()
    integer(8) :: count, k, name(6), line(80), first, inslen, t0
    integer :: i
    count = int_arg(4)
    t0 = now()
    call open_library(lib, arg(2))
    open (src, file=trim(arg(3)), access='sequential', form='formatted', action='read')
    call read_header(lib)
    do k = 0, count - 1
      call insert_name(k, name)
      if (lookup(name) /= 0) stop 'insert exists'
      if (nxtdir > ndirsz + 1) stop 'directory full'
      first = nxtrec
      inslen = 0
      do
        read (src, '(80A1)') line
        do i = 1, 80
          if (line(i) >= transfer('a       ', 0_8) .and. line(i) <= transfer('z       ', 0_8)) &
            line(i) = line(i) - 32
        end do
        write (lib, '(80A1)', rec=nxtrec) line
        nxtrec = nxtrec + 1
        inslen = inslen + 1
        if (line(1) == transfer('E       ', 0_8) .and. line(2) == transfer('N       ', 0_8) &
            .and. line(3) == transfer('D       ', 0_8) .and. line(4) == blank) exit
      end do
      write (lib, '(6A1,I6,I6)', rec=nxtdir) name, first, inslen
      nxtdir = nxtdir + 1
      nlines = nlines + 1
      call write_header(lib)
    end do
    close (src)
    close (lib)
    print '(A,I0)', 'ns=', ns(t0, now())
  end subroutine add

  ! che LIBRARY PASSES: looks up a name that is not there, PASSES times.
  subroutine che()
    integer, parameter :: most = 101
    integer(8) :: name(6), t0, times(most)
    integer :: passes, p
    passes = int(min(int_arg(3), int(most, 8)))
    name = blank
    name(1) = transfer('X       ', 0_8)
    call open_library(lib, arg(2))
    call read_header(lib)
    do p = 1, passes
      t0 = now()
      if (lookup(name) /= 0) stop 'found'
      times(p) = ns(t0, now())
    end do
    close (lib)
    print '(A,I0)', 'first=', times(1)
    print '(A,I0)', 'ns=', median(times, passes)
  end subroutine che

  ! dir LIBRARY REPORT: counts the live entries, then lists them with their
  ! lengths and sums up what deleted entries hold.
  subroutine dir()
    integer(8) :: name(6), start, count, rec, live, deleted, recoverable, t0
    t0 = now()
    call open_library(lib, arg(2))
    open (rpt, file=trim(arg(3)), access='sequential', form='formatted', status='replace')
    call read_header(lib)
    live = 0
    do rec = 2, nlines + 1
      read (lib, '(6A1,I6,I6)', rec=rec) name, start, count
      if (start /= 0) live = live + 1
    end do
    if (live > 0) write (rpt, '(/,A,/)') ' NAME     LENGTH'
    deleted = 0
    recoverable = 0
    do rec = 2, nlines + 1
      read (lib, '(6A1,I6,I6)', rec=rec) name, start, count
      if (start /= 0) then
        write (rpt, '(1X,6A1,2X,I6)') name, count
      else
        deleted = deleted + 1
        recoverable = recoverable + count
      end if
    end do
    write (rpt, '(/,A,I6)') ' NUMBER OF INSERTS: ', live
    write (rpt, '(1X,I6,A,I6,A)') nxtdir - 2, ' DIRECTORY LINES USED/', ndirsz, ' ALLOCATED.'
    write (rpt, '(1X,I6,A,I6,A)') nxtrec - 1, ' LIBRARY RECORDS USED/', 999999, ' ALLOCATED.'
    if (recoverable > 0) write (rpt, '(/,A,I6,A)') ' THERE ARE: ', recoverable, ' RECOVERABLE LIBRARY RECORDS.'
    if (deleted > 0) write (rpt, '(12X,I6,A)') deleted, ' RECOVERABLE DIRECTORY RECORDS.'
    close (rpt)
    close (lib)
    print '(A,I0)', 'ns=', ns(t0, now())
  end subroutine dir

  ! pac LIBRARY NEWLIBRARY SIZE: copies the live inserts, one record at a
  ! time through one 80-character buffer, to NEWLIBRARY with a directory of
  ! SIZE lines.  pacw does the same through a buffer of 80 character words
  ! (80A1), as programs that keep every character in a word do.
  subroutine pac(words)
    logical, intent(in) :: words
    integer(8) :: size, name(6), start, count, rec, i, live, nr, nd, t0, wordbuf(80)
    character(len=80) :: buffer
    character(len=80), parameter :: blanks = ' '
    size = int_arg(4)
    t0 = now()
    call open_library(lib, arg(2))
    call open_library(new, arg(3))
    call read_header(lib)
    live = 0
    do rec = 2, nlines + 1
      read (lib, '(6A1,I6,I6)', rec=rec) name, start, count
      if (start /= 0) live = live + 1
    end do
    nr = size + 2
    nd = 2
    do rec = 2, nlines + 1
      read (lib, '(6A1,I6,I6)', rec=rec) name, start, count
      if (start == 0) cycle
      do i = 0, count - 1
        if (words) then
          read (lib, '(80A1)', rec=start + i) wordbuf
          write (new, '(80A1)', rec=nr + i) wordbuf
        else
          read (lib, '(A80)', rec=start + i) buffer
          write (new, '(A80)', rec=nr + i) buffer
        end if
      end do
      write (new, '(6A1,I6,I6)', rec=nd) name, nr, count
      nr = nr + count
      nd = nd + 1
    end do
    nlines = live
    nxtdir = nd
    nxtrec = nr
    ndirsz = size
    call write_header(new)
    do rec = nd, size + 1
      write (new, '(A80)', rec=rec) blanks
    end do
    close (new)
    close (lib)
    print '(A,I0)', 'ns=', ns(t0, now())
  end subroutine pac

end program baseline
