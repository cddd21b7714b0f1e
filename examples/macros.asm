; macros.asm -- a program made of the macros in lib/print.inc.
;
; The include line below is replaced by the lines of lib/print.inc, whose
; definitions stay known for the rest of the program.  An include path is
; written in its own notation: "\." is a dot inside a file name and a lone
; "." ends the path.  It is taken from the monitor's working directory, so
; start the monitor in the directory that holds lib/.
##<lib/print\.inc.

        PUTC(h,H)           ; becomes: << h h: CITE 'H'
        PUTC(i,i)
        NEWLINE(nl)

        PUTC(arrow,>)
        PUTC(blank, )       ; the argument is the blank itself
motd:   CITE "printed by a loop
"
        PRINT(motd)         ; the loop grows behind it: it must come last
