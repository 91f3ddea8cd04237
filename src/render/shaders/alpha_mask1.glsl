// ps_2_0
// A masked sprite: texture 0 the picture (t0), texture 1 the mask (t1); m = the mask's red.
// a = min(c1.x - m c0.x, 1); colour = picture x vertex colour, then x c2 (COLOR_OP 4) or + c2
// (COLOR_OP 7); alpha = a x picture alpha x vertex alpha (limited to 0..1 when written).
void main() {
  vec4 picture = texture(s0, t0.xy);
  float m = texture(s1, t1.xy).r;
  float a = min(c[1].x - m * c[0].x, 1.0);
  vec3 colour = picture.rgb * v0.rgb;
#if COLOR_OP == 4
  colour *= c[2].rgb;
#elif COLOR_OP == 7
  colour += c[2].rgb;
#endif
  oC0 = clamp(vec4(colour, a * picture.a * v0.a), 0.0, 1.0);
}
