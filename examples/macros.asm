; macros.asm -- a program made of the macros of the standard library.
;
; An include line is replaced by the lines of the file it names, whose
; macro definitions stay known for the rest of the program.  The path is
; written in a notation of its own: "\." is a dot inside a file name and a
; lone "." ends the path.  It is taken from the monitor's working directory,
; so start the monitor in the top directory of the source tree, the one that
; holds lib/, and compile examples/macros.asm.
##<lib/output\.inc.
##<lib/cells\.inc.

a:      CITE 19
b:      CITE 61
d:      CITE 0

        PUTS(Hi) NEWLINE()          ; a text, then a line end
        PUTC(>) PUTC( )             ; single characters, the blank included
        MOVE(a,d) SUB b,d           ; d = a - b, which is negative here
        ABS(d,d) PUTN(d) NEWLINE()  ; its absolute value, in decimal
        STOP
