; greet.asm -- one source, two programs: the greeting is chosen when the
; program is compiled, by the environment variable FORMAL.
;
; A conditional section starts with a condition and ends where the next
; section starts or at the end mark; the preprocessor keeps its text when
; the condition is true and drops it otherwise.  A variable counts as true
; when it is set, unless its value begins with 0 or is "false".
;
; Conditions have a single operator: ~A.~B is true when neither A nor B is.
; So ~(~FORMAL.~).~ means "FORMAL" and ~.~FORMAL means "not FORMAL".  A
; condition runs to the end of its line: keep comments off those lines.
; Compile it from the top directory of the source tree, the one that holds
; lib/.
##<lib/output\.inc.

##~(~FORMAL.~).~
        PUTS(Good morning.)
##@~.~FORMAL
        PUTS(Hi!)
##.
        NEWLINE()
        STOP
