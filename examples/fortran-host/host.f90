! host.f90 -- a small Fortran host of velk: one session on a new library.
!
!   fortran-host LIBRARY SOURCE OUTPUT
!
! Makes LIBRARY an empty library with room for 10 inserts (INI asks on the
! terminal: answer Y), files the three inserts of SOURCE (ADD), looks up a
! name that is there and one that is not (CHE), deletes the first insert
! (DEL), lists the directory (DIR), copies the last insert to OUTPUT (GET),
! packs the library onto LIBRARY.packed with room for 5 inserts (PAC),
! counts the inserts (NUM) and lists the directory again.  After each step
! it prints the fields of the data blocks that the step changed, read
! straight from the COMMON blocks.  Exit status 1 when a command failed.
!
! The library is connected with shared access, and each command holds a
! lock on it while it runs -- shared to read, exclusive to write -- and
! reads the header again first, so that other processes may use the
! library between the commands.
program fortran_host
  use, intrinsic :: iso_c_binding, only: c_int, c_int64_t, c_size_t
  use velk
  implicit none

  ! Units 5 and 6 are standard input and output; 19 and 20 the library pair.
  integer(c_int64_t), parameter :: terminal_in = 5, terminal_out = 6, &
       library_unit = 19, packed_unit = 20, copy_unit = 7, source_unit = 8
  integer(c_int64_t), parameter :: maxrec = 999999
  character(len=6), parameter :: names(3) = [character(len=6) :: 'LETTER', 'SIGN', 'SCRIPT']

  character(len=1024) :: library, source, output
  character(len=80) :: msg
  integer(c_int64_t) :: name(20), status, count
  logical :: ok
  integer :: i

  if (command_argument_count() /= 3) then
    write (0, '(a)') 'usage: fortran-host LIBRARY SOURCE OUTPUT'
    stop 2
  end if
  call get_command_argument(1, library)
  call get_command_argument(2, source)
  call get_command_argument(3, output)
  ok = .true.

  call start()
  write (msg, '(a, 2(1x, i0), a, i0, a, a)') ' UNIT PAIR', LUPAIR, ', LAYOUT ', LAYOUT, &
       ', DIGITS ', velk_text(DIGITS)
  call say(msg)

  call begin(VELK_LOCK_EXCLUSIVE, .false.)  ! INI writes the header anew
  call VELK_INI(line('INI 10'), status, maxrec)
  call finish()
  call expect(status, 0_c_int64_t, 'INI')
  write (msg, '(a, 4(1x, i0))') ' INI: NLINES NXTDIR NXTREC NDIRSZ', NLINES, NXTDIR, NXTREC, NDIRSZ
  call say(msg)

  if (velk_unit_open_read(source_unit, velk_c_string(source)) /= VELK_UNIT_OK) then
    call say(' CANNOT READ ' // trim(source))
    stop 2
  end if
  do i = 1, size(names)
    call begin(VELK_LOCK_EXCLUSIVE, .true.)
    call VELK_IFADD(line('ADD ' // names(i)), name, status, maxrec)
    call finish()
    call expect(status, 1_c_int64_t, 'ADD')
    write (msg, '(a, a, a, i0, a, i0)') ' ADD ', trim(velk_text(name(1:6))), ': INSLEN ', INSLEN, &
         ', NXTREC ', NXTREC
    call say(msg)
  end do

  call begin(VELK_LOCK_SHARED, .true.)
  call VELK_CHE(line('CHE SIGN'), name, status)
  call finish()
  call expect(status, 0_c_int64_t, 'CHE')
  write (msg, '(a, i0, a, i0)') ' CHE SIGN: INSLEN ', INSLEN, ', IDIR ', IDIR
  call say(msg)
  call begin(VELK_LOCK_SHARED, .true.)
  call VELK_CHE(line('CHE NOSUCH'), name, status)
  call finish()
  call expect(status, 1_c_int64_t, 'CHE')

  call begin(VELK_LOCK_EXCLUSIVE, .true.)
  call VELK_DEL(line('DEL LETTER'), name, status)
  call finish()
  call expect(status, 0_c_int64_t, 'DEL')
  call begin(VELK_LOCK_SHARED, .true.)
  call VELK_DIR(maxrec)
  call finish()

  if (velk_unit_open_write(copy_unit, velk_c_string(output), 0_c_int) /= VELK_UNIT_OK) then
    call say(' CANNOT WRITE ' // trim(output))
    stop 2
  end if
  LUU = copy_unit
  call begin(VELK_LOCK_SHARED, .true.)
  call VELK_GET(line('GET SCRIPT'), name, status)
  call finish()
  call expect(status, 0_c_int64_t, 'GET')
  if (velk_unit_close(copy_unit) /= VELK_UNIT_OK) ok = .false.

  call begin(VELK_LOCK_EXCLUSIVE, .true.)
  call VELK_PAC(line('PAC 5'), status, maxrec)
  call finish()
  call expect(status, 0_c_int64_t, 'PAC')
  write (msg, '(a, 2(1x, i0), a, 3(1x, i0))') ' PAC: LUL LUIDX', LUL, LUIDX, &
       ', NLINES NDIRSZ NXTREC', NLINES, NDIRSZ, NXTREC
  call say(msg)
  call begin(VELK_LOCK_SHARED, .true.)
  call VELK_NUM(count)
  call finish()
  write (msg, '(a, i0)') ' NUM: ', count
  call say(msg)
  call begin(VELK_LOCK_SHARED, .true.)
  call VELK_DIR(maxrec)
  call finish()

  if (.not. ok) stop 1

contains

  ! The start-up sequence, with the library file LIBRARY on unit 19.
  subroutine start()
    integer(c_int64_t), parameter :: read_mode = 1, index = 1
    integer(c_int64_t) :: header_status
    call VELK_VELKBK()
    LUI = terminal_in
    LUO = terminal_out
    LUL = library_unit
    LUIDX = index
    LUU = terminal_out
    LUV = source_unit
    if (velk_unit_assign(library_unit, velk_c_string(library)) /= VELK_UNIT_OK .or. &
         velk_unit_assign(packed_unit, velk_c_string(trim(library) // '.packed')) /= VELK_UNIT_OK) &
         stop 2
    ! Shared access: connecting takes no lock; each command takes its own.
    if (velk_unit_share(library_unit, 1_c_int) /= VELK_UNIT_OK .or. &
         velk_unit_share(packed_unit, 1_c_int) /= VELK_UNIT_OK) stop 2
    call VELK_DEFFLE(maxrec, library_unit, index)
    ! Status 1: no header yet; the system has told the user to start with INI.
    call begin(VELK_LOCK_SHARED, .false.)
    call VELK_FSTREC(read_mode, LUL, header_status)
    call finish()
  end subroutine

  ! The start of a command: the lock of mode on the current library unit,
  ! waiting up to 30 seconds for another process's command, then (reread)
  ! the header as other processes left it.
  subroutine begin(mode, reread)
    integer(c_int), intent(in) :: mode
    logical, intent(in) :: reread
    integer(c_int64_t), parameter :: read_mode = 1
    integer(c_int64_t) :: header_status
    integer(c_int) :: rc
    rc = velk_unit_lock(LUL, mode, 30000_c_int64_t)
    if (rc == VELK_UNIT_ETIMEDOUT) then
      call say(' THE LIBRARY STAYED IN USE BY ANOTHER PROCESS')
      stop 75
    end if
    ! VELK_UNIT_ENOLOCK: the file system keeps no locks; go on alone.
    if (rc /= VELK_UNIT_OK .and. rc /= VELK_UNIT_ENOLOCK) stop 2
    if (reread) call VELK_FSTREC(read_mode, LUL, header_status)
  end subroutine

  ! The end of a command: its output has been handed over; let go.  (A
  ! pack leaves the unit it packed from locked too.)
  subroutine finish()
    integer(c_int) :: rc
    rc = velk_unit_unlock(library_unit)
    rc = velk_unit_unlock(packed_unit)
  end subroutine

  ! A command line of 20 character words.
  function line(text) result(cmd)
    character(len=*), intent(in) :: text
    integer(c_int64_t) :: cmd(20)
    call velk_words(text, cmd)
  end function

  ! Notes a status other than the one a step should give.
  subroutine expect(got, wanted, what)
    integer(c_int64_t), intent(in) :: got, wanted
    character(len=*), intent(in) :: what
    character(len=80) :: text
    if (got == wanted) return
    write (text, '(1x, a, a, i0)') what, ' FAILED WITH STATUS ', got
    call say(text)
    ok = .false.
  end subroutine

  ! One message line on the terminal, through the system's unit 6, so that
  ! it comes out in order with what the system writes there.
  subroutine say(text)
    character(len=*), intent(in) :: text
    integer(c_size_t) :: length
    length = len_trim(text, kind=c_size_t)
    if (velk_unit_write_line(terminal_out, text, length) /= VELK_UNIT_OK) stop 2
  end subroutine

end program fortran_host
