! fortran_client.f90 -- a Fortran host of libvelk through the interface
! module, compiled as strict Fortran 2008 with every warning an error: the
! library's version, and the unit API's procedures with their optional
! path and length given and left out.  Prints one line per failed check and
! stops with 1 after any; run in a scratch directory.
program fortran_client
  use, intrinsic :: iso_c_binding, only: c_int, c_int64_t, c_size_t, c_char, c_null_char
  use velk, only: velk_version, velk_unit_assign, velk_unit_open_write, velk_unit_open_read, &
       velk_unit_open_direct, velk_unit_connected, velk_unit_read_line, velk_unit_write_line, &
       velk_unit_close, velk_c_string, VELK_VERSION_MAJOR, VELK_VERSION_MINOR, &
       VELK_VERSION_PATCH, VELK_UNIT_OK, VELK_UNIT_EOF, VELK_UNIT_DIRECT, VELK_UNIT_READ
  implicit none
  integer(c_int64_t), parameter :: text_unit = 31, library_unit = 19
  integer(c_int64_t) :: major, minor, patch
  character(kind=c_char) :: buf(81), path(64)
  integer(c_size_t) :: length
  integer :: failures

  failures = 0

  major = -1; minor = -1; patch = -1
  call velk_version(major, minor, patch)
  call check(major == VELK_VERSION_MAJOR .and. minor == VELK_VERSION_MINOR .and. &
       patch == VELK_VERSION_PATCH, 'velk_version is the module''s version')

  ! A path given, then none: the unit's assigned file, then fort.N.
  call check(velk_unit_assign(text_unit, velk_c_string('lines.txt')) == VELK_UNIT_OK, 'assign')
  call check(velk_unit_open_write(text_unit, append=0_c_int) == VELK_UNIT_OK, 'open_write, no path')
  call check(velk_unit_write_line(text_unit, 'first line', 10_c_size_t) == VELK_UNIT_OK, 'write_line')
  call check(velk_unit_close(text_unit) == VELK_UNIT_OK, 'close')
  call check(velk_unit_open_read(text_unit, velk_c_string('lines.txt')) == VELK_UNIT_OK, 'open_read')
  call check(velk_unit_connected(text_unit, path, size(path, kind=c_size_t)) == VELK_UNIT_READ, &
       'connected for reading')
  call check(c_text(path) == 'lines.txt', 'connected to lines.txt')
  call check(velk_unit_connected(text_unit, size=0_c_size_t) == VELK_UNIT_READ, 'connected, no path')
  length = 0
  call check(velk_unit_read_line(text_unit, buf, size(buf, kind=c_size_t), length) == VELK_UNIT_OK, &
       'read_line')
  call check(length == 10 .and. c_text(buf) == 'first line', 'the line and its length')
  call check(velk_unit_read_line(text_unit, buf, size(buf, kind=c_size_t)) == VELK_UNIT_EOF, &
       'read_line at the end, no length')
  call check(velk_unit_close(text_unit) == VELK_UNIT_OK, 'close after reading')

  call check(velk_unit_assign(library_unit) == VELK_UNIT_OK, 'assign, no path')
  call check(velk_unit_open_direct(library_unit) == VELK_UNIT_OK, 'open_direct, no path')
  call check(velk_unit_connected(library_unit, path, size(path, kind=c_size_t)) == VELK_UNIT_DIRECT, &
       'connected for direct access')
  call check(c_text(path) == 'fort.19', 'the default file')
  call check(velk_unit_close(library_unit) == VELK_UNIT_OK, 'close the library unit')

  if (failures > 0) stop 1

contains

  subroutine check(ok, what)
    logical, intent(in) :: ok
    character(len=*), intent(in) :: what
    if (.not. ok) then
      print '(a)', 'check failed: ' // what
      failures = failures + 1
    end if
  end subroutine

  ! The characters of a NUL-terminated string.
  function c_text(chars) result(text)
    character(kind=c_char), intent(in) :: chars(:)
    character(len=:), allocatable :: text
    integer :: i
    text = ''
    do i = 1, size(chars)
      if (chars(i) == c_null_char) exit
      text = text // chars(i)
    end do
  end function

end program
